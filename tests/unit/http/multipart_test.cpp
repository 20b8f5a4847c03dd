/*
 * Drives a multipart/form-data reader with hand-written bodies and checks the fields, files and
 * errors that come out. The table tests cut one body into pieces of several sizes, so delimiters
 * and headers get split at many offsets while the expected result stays the same. A run calls Feed
 * until it returns false or the body ends, then Finish, then Take, after which the file contents
 * sit on disk under paths held by the form. Taken files are unlinked by the tests, while untaken
 * ones must vanish with the reader. The last test covers parsing of the Content-Type value that
 * supplies the boundary.
 */
#include "platform/http/multipart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace {

using http::MultipartReader;

// Binary mode keeps CR, LF and zero bytes as they are on disk. A path that cannot be opened gives
// an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Expected result for one uploaded file. The content is compared with the bytes read back from the
// file on disk, and its length with the size the form reports.
struct WantFile {
    std::string field, filename, content_type, content;
};

// One body with its outcome. When ok is false the fields and files are not compared, so those rows
// leave them empty.
struct Case {
    std::string name;
    std::string body;
    // The joint result of Feed and Finish: a row is refused as soon as one of them returns false.
    bool ok;
    // Compared as a sequence, so the pairs must be listed in body order.
    std::vector<http::Values::Pair> fields;
    std::vector<WantFile> files;
};

// Given to the reader without dashes; in a body it appears as "--XyZ-boundary", 14 bytes, or 16
// with the CRLF before it.
const std::string B = "XyZ-boundary";

// The CRLF in front of a delimiter belongs to the delimiter, so "line1\r\nline2\r\n" before one
// yields the content "line1\r\nline2". In the look-alike row "--XyZ-bb" departs from the boundary
// at its last letter, and a full delimiter followed by "X" is still content. The binary row passes
// a length of 12 because its text begins with a zero byte; that count takes in the literal's
// terminating zero, so the content also ends in one.
std::vector<Case> Cases() {
    const std::string d = "--" + B;
    return {
        {"field and file",
         d + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nhello\r\n" + d +
             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\n"
             "line1\r\nline2\r\n" +
             d + "--\r\n",
         true,
         {{"title", "hello"}},
         {{"file", "a.txt", "text/plain", "line1\r\nline2"}}},
        {"preamble and epilogue",
         "this is a preamble\r\n" + d + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + d +
             "--\r\nepilogue " + d + " ignored",
         true,
         {{"a", "1"}},
         {}},
        {"content resembling the delimiter",
         d + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\n\r\n" + "a\r\n--" + B.substr(0, 5) +
             "b\r\n" + d + "X still content\r\n-" + d + "\r\n" + d + "--",
         true,
         {},
         {{"f", "x.bin", "application/octet-stream",
           "a\r\n--" + B.substr(0, 5) + "b\r\n" + d + "X still content\r\n-" + d}}},
        {"empty values and empty file",
         d + "\r\nContent-Disposition: form-data; name=\"empty\"\r\n\r\n\r\n" + d +
             "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"e.txt\"\r\n\r\n\r\n" + d + "--",
         true,
         {{"empty", ""}},
         {{"f", "e.txt", "application/octet-stream", ""}}},
        {"transport padding after delimiters",
         d + "  \t\r\nContent-Disposition: form-data; name=\"p\"\r\n\r\nv\r\n" + d + " \r\n" +
             "Content-Disposition: form-data; name=\"q\"\r\n\r\nw\r\n" + d + "--",
         true,
         {{"p", "v"}, {"q", "w"}},
         {}},
        {"no closing delimiter", d + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n", false, {}, {}},
        {"no delimiter at all", "just text", false, {}, {}},
        {"parts without name or disposition are skipped",
         d + "\r\nContent-Type: text/plain\r\n\r\nnameless\r\n" + d +
             "\r\nContent-Disposition: form-data; filename=\"n.txt\"\r\n\r\nnoname\r\n" + d +
             "\r\nContent-Disposition: form-data; name=\"kept\"\r\n\r\nyes\r\n" + d + "--",
         true,
         {{"kept", "yes"}},
         {}},
        {"client paths reduced to the file name, RFC 5987 names decoded",
         d + "\r\nContent-Disposition: form-data; name=\"w\"; filename=\"C:\\Users\\me\\report.xlsx\"\r\n\r\nW\r\n" +
             d + "\r\nContent-Disposition: form-data; name=\"u\"; filename=\"../../etc/passwd\"\r\n\r\nU\r\n" + d +
             "\r\nContent-Disposition: form-data; name=\"x\"; filename=\"fallback.txt\"; "
             "filename*=UTF-8''%E4%BD%A0%E5%A5%BD.txt\r\n\r\nX\r\n" +
             d + "--",
         true,
         {},
         {{"w", "report.xlsx", "application/octet-stream", "W"},
          {"u", "passwd", "application/octet-stream", "U"},
          {"x", "\xE4\xBD\xA0\xE5\xA5\xBD.txt", "application/octet-stream", "X"}}},
        {"empty file name makes a plain field",
         d + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"\"\r\n\r\nvalue\r\n" + d + "--",
         true,
         {{"f", "value"}},
         {}},
        {"closing delimiter only", d + "--\r\n", true, {}, {}},
        {"binary content",
         d + "\r\nContent-Disposition: form-data; name=\"bin\"; filename=\"b\"\r\n\r\n" +
             std::string("\0\r\n\xff\r\r\n-\n--", 12) + "\r\n" + d + "--",
         true,
         {},
         {{"bin", "b", "application/octet-stream", std::string("\0\r\n\xff\r\r\n-\n--", 12)}}},
        {"malformed part header", d + "\r\nno colon here\r\n\r\nx\r\n" + d + "--", false, {}, {}},
    };
}

// Runs one row at one chunk size. The chunk must be above zero, or the loop would never advance.
void RunCase(const Case& c, std::size_t chunk) {
    MultipartReader reader(B, "/tmp");
    bool ok = true;
    // A refusal ends the loop, so nothing is fed after an error. The last piece may be shorter
    // because substr stops at the end of the body.
    for (std::size_t i = 0; i < c.body.size() && ok; i += chunk)
        ok = reader.Feed(std::string_view(c.body).substr(i, chunk));
    // Feed cannot know that no more bytes will come, so a body that stops before its closing
    // delimiter can only be judged here.
    if (ok) ok = reader.Finish();
    // A failed ASSERT returns from this helper alone; the caller goes on with the next chunk size.
    ASSERT_EQ(ok, c.ok) << c.name << " chunk " << chunk << ": " << reader.error();
    if (!ok) {
        EXPECT_NE(reader.error(), "");
        return;
    }
    http::MultipartForm form = reader.Take();
    EXPECT_EQ(form.fields.items(), c.fields) << c.name << " chunk " << chunk;
    // Must stop here on a mismatch, since the loop below indexes form.files by the expected count.
    ASSERT_EQ(form.files.size(), c.files.size()) << c.name << " chunk " << chunk;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
        const auto& got = form.files[i];
        const auto& want = c.files[i];
        EXPECT_EQ(got.field, want.field) << c.name;
        EXPECT_EQ(got.filename, want.filename) << c.name;
        EXPECT_EQ(got.content_type, want.content_type) << c.name;
        EXPECT_EQ(got.size, want.content.size()) << c.name << " chunk " << chunk;
        // Read before the unlink below, which is needed because files of a taken form are removed
        // here by the test.
        EXPECT_EQ(ReadFile(got.path), want.content) << c.name << " chunk " << chunk;
        ::unlink(got.path.c_str());
    }
}

// Sizes 1 to 7 always split the 16 bytes of CRLF and delimiter, 17 can hold them whole, and 1 <<
// 20 passes each of these short bodies in a single Feed.
TEST(MultipartReader, TableAtEveryChunking) {
    for (const auto& c : Cases())
        for (std::size_t chunk :
             {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7), std::size_t(17), std::size_t(1) << 20})
            RunCase(c, chunk);
}

TEST(MultipartReader, LargeFileStreamsToDisk) {
    // A fixed seed gives the same 20 MiB of bytes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string content(20 << 20, '\0');
    for (auto& ch : content) ch = static_cast<char>(rng());
    // Plant delimiter look-alikes across chunk edges.
    const std::string near = "\r\n--" + B.substr(0, B.size() - 1);
    // Each plant is 15 bytes long and starts 6 bytes before a 65536-byte edge, leaving 9 bytes for
    // the next chunk. The step of 1 << 20 is a multiple of 65536, so later plants straddle their
    // edges the same way.
    for (std::size_t at = 65530; at + near.size() < content.size(); at += 1 << 20)
        content.replace(at, near.size(), near);
    std::string head = "--" + B + "\r\nContent-Disposition: form-data; name=\"up\"; filename=\"big.bin\"\r\n\r\n";
    std::string tail = "\r\n--" + B + "--\r\n";

    MultipartReader reader(B, "/tmp");
    // The head goes in its own Feed so that the chunks below start at content offset 0 and their
    // edges meet the planted text.
    ASSERT_TRUE(reader.Feed(head));
    for (std::size_t i = 0; i < content.size(); i += 65536)
        ASSERT_TRUE(reader.Feed(std::string_view(content).substr(i, 65536))) << reader.error();
    ASSERT_TRUE(reader.Feed(tail));
    ASSERT_TRUE(reader.Finish()) << reader.error();
    auto form = reader.Take();
    ASSERT_EQ(form.files.size(), 1u);
    EXPECT_EQ(form.files[0].size, content.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print 20 MiB of binary data.
    EXPECT_TRUE(ReadFile(form.files[0].path) == content);
    ::unlink(form.files[0].path.c_str());
}

TEST(MultipartReader, LimitsAndCleanup) {
    const std::string d = "--" + B;
    http::MultipartLimits limits;
    limits.max_field_bytes = 10;
    MultipartReader small(B, "/tmp", limits);
    // The value has 13 bytes against a limit of 10.
    EXPECT_FALSE(small.Feed(d + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n0123456789ABC\r\n" + d + "--"));
    EXPECT_NE(small.error().find("too large"), std::string::npos);

    MultipartReader header(B, "/tmp");
    // The header line never ends, so the reader has to refuse it by its length instead of waiting
    // for a CRLF.
    EXPECT_FALSE(header.Feed(d + "\r\nX-Long: " + std::string(20000, 'h')));

    // A reader dropped mid-file or with an untaken form leaves nothing in its temporary folder.
    char dir_template[] = "/tmp/multipart-test-XXXXXX";
    // mkdtemp writes the final name over the X characters, hence the writable array above.
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    auto entries = [&] {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++n;
        return n;
    };
    {
        MultipartReader r(B, dir);
        ASSERT_TRUE(r.Feed(d + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f\"\r\n\r\nabc"));
        // The part is still open, yet its file already exists; the closing brace then destroys the
        // reader before the next count.
        EXPECT_EQ(entries(), 1u);
    }
    EXPECT_EQ(entries(), 0u);
    {
        MultipartReader r(B, dir);
        ASSERT_TRUE(
            r.Feed(d + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f\"\r\n\r\nabc\r\n" + d + "--"));
        ASSERT_TRUE(r.Finish());
        // Finish succeeded but Take was not called, so the file still belongs to the reader.
        EXPECT_EQ(entries(), 1u);
    }
    EXPECT_EQ(entries(), 0u);
    std::filesystem::remove_all(dir);
}

TEST(ParseMediaType, Table) {
    std::string type;
    http::Values params;
    // The type and parameter names come back in lower case, while the quoted value keeps its case
    // and loses its quotes and the backslash: "a b\"c" becomes a b"c.
    ASSERT_TRUE(http::ParseMediaType("Multipart/Form-Data; boundary=\"a b\\\"c\"; Charset=utf-8", type, params));
    EXPECT_EQ(type, "multipart/form-data");
    EXPECT_EQ(params.Get("boundary"), "a b\"c");
    EXPECT_EQ(params.Get("charset"), "utf-8");
    EXPECT_FALSE(http::ParseMediaType("text/plain; =x", type, params));
    EXPECT_FALSE(http::ParseMediaType("text/plain; a=\"open", type, params));
    EXPECT_FALSE(http::ParseMediaType("", type, params));

    // The leading dashes are part of the boundary itself and must not be stripped.
    EXPECT_EQ(http::MultipartBoundary("multipart/form-data; boundary=----WebKitFormBoundary7MA4YWxk"),
              "----WebKitFormBoundary7MA4YWxk");
    EXPECT_EQ(http::MultipartBoundary("multipart/form-data"), std::nullopt);
    EXPECT_EQ(http::MultipartBoundary("application/json; boundary=x"), std::nullopt);
    // RFC 2046 allows at most 70 characters in a boundary, so 71 is one too many.
    EXPECT_EQ(http::MultipartBoundary("multipart/form-data; boundary=" + std::string(71, 'b')), std::nullopt);
}

}  // namespace
