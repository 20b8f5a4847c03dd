/*
 * Checks the text side of URL handling with small tables: percent-decoding, query parsing into
 * ordered pairs, path cleaning and joining, and escaping. The functions are called directly with
 * literal input and share no state between tests. Malformed escapes are refused by the strict
 * decoder, whereas the query parser reports them and keeps the remaining pairs.
 */
#include "platform/http/url.h"

#include <gtest/gtest.h>
#include "platform/text/text.h"

namespace {

using http::Values;

// The flag decides whether "+" means a space. A "%" without two hex digits after it fails the
// entire input instead of being kept as text.
TEST(PercentDecode, Table) {
    struct Case {
        const char* in;
        bool plus;
        std::optional<std::string> want;
    } cases[] = {
        {"a%20b", false, "a b"},      {"a+b", false, "a+b"},
        {"a+b", true, "a b"},         {"%E4%BD%A0", false, "\xE4\xBD\xA0"},
        {"%2f%2F", false, "//"},      {"%", false, std::nullopt},
        {"%4", false, std::nullopt},  {"%zz", false, std::nullopt},
        {"100%", true, std::nullopt}, {"", false, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text::PercentDecodeStrict(c.in, c.plus), c.want) << c.in;
}

TEST(ParseQuery, KeepsOrderRepeatsAndDecodes) {
    Values v;
    // Splitting comes before decoding, so "%26%3D" becomes the value "&=" without starting a new
    // pair. The empty piece in "&&" adds nothing, but "=empty" is kept under an empty name.
    EXPECT_EQ(http::ParseQuery("a=1&b=x+y&a=3&&flag&c=%26%3D&=empty", v), "");
    std::vector<Values::Pair> want = {{"a", "1"}, {"b", "x y"}, {"a", "3"}, {"flag", ""}, {"c", "&="}, {"", "empty"}};
    EXPECT_EQ(v.items(), want);
    EXPECT_EQ(v.Get("a"), "1");
    EXPECT_EQ(v.All("a"), (std::vector<std::string>{"1", "3"}));
    EXPECT_FALSE(v.Has("missing"));
    EXPECT_EQ(v.Get("missing"), "");
}

TEST(ParseQuery, MalformedPieceIsSkippedOthersKept) {
    Values v;
    // A bad value ("a=%zz") and a bad name ("c%=3") both drop their pair; the text returned is the
    // only sign of it.
    std::string err = http::ParseQuery("a=%zz&b=2&c%=3", v);
    EXPECT_NE(err, "");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v.Get("b"), "2");
}

// A ".." at the root is dropped, so "/../../etc/passwd" ends as "/etc/passwd". Only a whole ".."
// segment climbs: "..a" and "b.." are ordinary names.
TEST(CleanPath, NeverClimbsAboveRoot) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"", "/"},
        {"/", "/"},
        {"/a/b", "/a/b"},
        {"/a/b/", "/a/b"},
        {"//a///b", "/a/b"},
        {"/a/./b/.", "/a/b"},
        {"/a/../b", "/b"},
        {"/../../etc/passwd", "/etc/passwd"},
        {"../x", "/x"},
        {"/a/b/../../..", "/"},
        {"/..a/b..", "/..a/b.."},
    };
    for (const auto& c : cases) EXPECT_EQ(http::CleanPath(c.in), c.want) << c.in;
}

// Unlike CleanPath, joining keeps a trailing slash: "/base" and "/login/" give "/base/login/".
TEST(JoinPaths, GroupPrefixes) {
    struct Case {
        const char* abs;
        const char* rel;
        const char* want;
    } cases[] = {
        {"/", "", "/"},
        {"/", "/", "/"},
        {"/", "base", "/base"},
        {"/", "/base", "/base"},
        {"/base", "login", "/base/login"},
        {"/base", "/login/", "/base/login/"},
        {"/base/", "", "/base/"},
        {"/a", "../b", "/b"},
    };
    for (const auto& c : cases) EXPECT_EQ(http::JoinPaths(c.abs, c.rel), c.want) << c.abs << " + " << c.rel;
}

TEST(Escape, PathAndQuery) {
    // The slash stays in a path but becomes %2F in a query, where a space turns into "+".
    EXPECT_EQ(http::PathEscape("/a b/ü?#"), "/a%20b/%C3%BC%3F%23");
    EXPECT_EQ(http::QueryEscape("a b/&="), "a+b%2F%26%3D");
}

}  // namespace
