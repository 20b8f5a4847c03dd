/*
 * Checks the helpers behind file answers on their own, without an engine or a file system: range
 * headers, HTTP dates, content types and attachment names. Each helper is called with plain
 * values, and the range and attachment cases sit in tables so that a new case is one more row.
 */
#include "platform/http/files.h"

#include <gtest/gtest.h>

namespace {

using http::ByteRange;

// kNone means the header is ignored, as with several ranges, a reversed one or a number too large
// for 64 bits. kUnsatisfiable means it is well formed but selects no byte, such as a start of 100
// in 100 bytes. An end past the file is cut back: 90-1000 starts at 90 with length 10.
TEST(ParseRange, Table) {
    struct Case {
        const char* header;
        std::uint64_t size;
        ByteRange::Kind kind;
        std::uint64_t start, length;
    } cases[] = {
        {"bytes=0-9", 100, ByteRange::kSatisfiable, 0, 10},
        {"bytes=10-", 100, ByteRange::kSatisfiable, 10, 90},
        {"bytes=-10", 100, ByteRange::kSatisfiable, 90, 10},
        {"bytes=-1000", 100, ByteRange::kSatisfiable, 0, 100},
        {"bytes=90-1000", 100, ByteRange::kSatisfiable, 90, 10},
        {"bytes=99-99", 100, ByteRange::kSatisfiable, 99, 1},
        {"Bytes = 5-6", 100, ByteRange::kNone, 0, 0},
        {"BYTES=5-6", 100, ByteRange::kSatisfiable, 5, 2},
        {"bytes=100-", 100, ByteRange::kUnsatisfiable, 0, 0},
        {"bytes=100-200", 100, ByteRange::kUnsatisfiable, 0, 0},
        {"bytes=-0", 100, ByteRange::kUnsatisfiable, 0, 0},
        {"bytes=0-", 0, ByteRange::kUnsatisfiable, 0, 0},
        {"bytes=9-5", 100, ByteRange::kNone, 0, 0},
        {"bytes=0-1,5-6", 100, ByteRange::kNone, 0, 0},
        {"items=0-5", 100, ByteRange::kNone, 0, 0},
        {"bytes=a-b", 100, ByteRange::kNone, 0, 0},
        {"bytes=", 100, ByteRange::kNone, 0, 0},
        {"bytes=5", 100, ByteRange::kNone, 0, 0},
        {"bytes=99999999999999999999-", 100, ByteRange::kNone, 0, 0},
    };
    for (const auto& c : cases) {
        ByteRange r = http::ParseRange(c.header, c.size);
        EXPECT_EQ(r.kind, c.kind) << c.header;
        // Start and length carry meaning only for a satisfiable range, so the zeros in the other
        // rows are not compared.
        if (c.kind == ByteRange::kSatisfiable) {
            EXPECT_EQ(r.start, c.start) << c.header;
            EXPECT_EQ(r.length, c.length) << c.header;
        }
    }
}

TEST(HttpDate, FormatsAndParsesAllThreeForms) {
    EXPECT_EQ(http::FormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(http::ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
    // The two-digit year 94 is read as 1994, so all three spellings give the same second. Trailing
    // text makes the whole date invalid.
    EXPECT_EQ(http::ParseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
    EXPECT_EQ(http::ParseHttpDate("Sun Nov  6 08:49:37 1994"), 784111777);
    EXPECT_EQ(http::ParseHttpDate("yesterday"), std::nullopt);
    EXPECT_EQ(http::ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT trailing"), std::nullopt);
}

TEST(ContentType, ByExtension) {
    // The extension is compared without regard to case.
    EXPECT_EQ(http::ContentTypeForPath("/a/index.HTML"), "text/html; charset=utf-8");
    EXPECT_EQ(http::ContentTypeForPath("x.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(http::ContentTypeForPath("logo.png"), "image/png");
    // The dot belongs to the directory, so the file has no extension and gets the generic type.
    EXPECT_EQ(http::ContentTypeForPath("dir.v2/README"), "application/octet-stream");
    EXPECT_EQ(http::ContentTypeForPath("archive.unknownext"), "application/octet-stream");
}

}  // namespace

namespace {

// A header value must not let the name end the parameter or the header: quotes, semicolons, line breaks and
// non-ASCII bytes are escaped or encoded.
TEST(AttachmentDisposition, Table) {
    struct Case {
        // The names are std::string and not char pointers because one of them holds a zero byte,
        // and its length of 8 is given explicitly.
        std::string name, value;
    } cases[] = {
        {"tovremalkin.zip", "attachment; filename=tovremalkin.zip"},
        {"notes list.csv", "attachment; filename=\"notes list.csv\""},
        {"a\"b\\c;d.txt", "attachment; filename=\"a\\\"b\\\\c;d.txt\""},
        {"100%.xlsx", "attachment; filename=\"100%.xlsx\""},
        {"报表;x.xlsx", "attachment; filename*=UTF-8''%E6%8A%A5%E8%A1%A8%3Bx.xlsx"},
        {"a\r\nSet-Cookie: x", "attachment; filename*=UTF-8''a%0D%0ASet-Cookie%3A%20x"},
        {std::string("nul\0.txt", 8), "attachment; filename*=UTF-8''nul%00.txt"},
        {"", "attachment; filename=\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(http::AttachmentDisposition(c.name), c.value) << c.name;
}

}  // namespace
