/*
 * Checks the byte-level text helpers: ASCII case folding, percent decoding and encoding, and the
 * splitting of a query string. The strict decoder answers with an optional and the lenient one
 * with plain text, so one table drives both and shows where they part.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

TEST(AsciiFolding, OnlyAsciiLettersChange) {
    EXPECT_EQ(text::AsciiLower("Content-Type: ÄBC"), "content-type: Äbc");  // bytes above 127 are kept
    EXPECT_EQ(text::AsciiLower(""), "");
    EXPECT_TRUE(text::EqualFold("X-Amz-Date", "x-amz-DATE"));
    EXPECT_FALSE(text::EqualFold("abc", "abd"));
    EXPECT_FALSE(text::EqualFold("abc", "abcd"));
    EXPECT_FALSE(text::EqualFold("[", "{"));  // 0x5B and 0x7B differ by the case bit but are not letters
}

TEST(PercentDecoding, StrictRefusesMalformedEscapesLenientKeepsThem) {
    struct Case {
        std::string in;
        bool plus_as_space;
        // Empty means refused. "100%" is refused by the strict decoder, while the lenient one
        // returns it unchanged.
        std::optional<std::string> strict;
        std::string lenient;
    };
    const std::vector<Case> cases = {
        {"a%20b", false, "a b", "a b"},
        {"a+b", true, "a b", "a+b"},
        {"a+b", false, "a+b", "a+b"},
        {"%41%4a%4A", false, "AJJ", "AJJ"},
        {"100%", false, std::nullopt, "100%"},
        {"%4", false, std::nullopt, "%4"},
        {"%zz!", false, std::nullopt, "%zz!"},
        {"end%41", false, "endA", "endA"},
        {"%00x", false, std::string("\0x", 2), std::string("\0x", 2)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::PercentDecodeStrict(c.in, c.plus_as_space), c.strict) << c.in;
        // The lenient decoder takes no plus option, so "a+b" keeps its plus even in the case where
        // the strict one yields "a b".
        EXPECT_EQ(text::PercentDecodeLenient(c.in), c.lenient) << c.in;
    }
}

TEST(PercentEncoding, UnreservedBytesStayEverythingElseIsUpperHex) {
    EXPECT_EQ(text::PercentEncode("aZ09-._~"), "aZ09-._~");
    // Encoding works on bytes: é is C3 A9 in UTF-8 and becomes two escapes.
    EXPECT_EQ(text::PercentEncode("a b/c+é"), "a%20b%2Fc%2B%C3%A9");
    // The second argument keeps the slash, so a path can be encoded in one go.
    EXPECT_EQ(text::PercentEncode("a b/c", true), "a%20b/c");
    const std::string all_bytes = [] {
        std::string s;
        for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
        return s;
    }();
    // Decoding with plus left alone still restores the space, because the encoder writes it as
    // %20.
    EXPECT_EQ(text::PercentDecodeStrict(text::PercentEncode(all_bytes), false), all_bytes);
}

TEST(QueryPieces, SplitInOrderSkippingEmptyPiecesAndStoppingOnRequest) {
    std::vector<std::tuple<std::string, std::string, bool>> seen;
    text::ForEachQueryPiece("a=1&&b&c=&=d&e=x=y", [&](std::string_view k, std::string_view v, bool has_eq) {
        // Copies the views, so the record doesn't depend on how long they stay valid. The flag
        // tells "b" from "c=", which both have an empty value.
        seen.emplace_back(std::string(k), std::string(v), has_eq);
        return true;
    });
    const std::vector<std::tuple<std::string, std::string, bool>> want = {
        {"a", "1", true}, {"b", "", false}, {"c", "", true}, {"", "d", true}, {"e", "x=y", true}};
    // Only the first equals sign separates, so "e=x=y" gives the value "x=y".
    EXPECT_EQ(seen, want);

    int calls = 0;
    // The callback returns true on its first call and false on its second, so "c=3" must never be
    // delivered.
    text::ForEachQueryPiece("a=1&b=2&c=3", [&](std::string_view, std::string_view, bool) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);
}

}  // namespace
