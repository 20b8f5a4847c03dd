#include "platform/policy/key_match.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

namespace {

struct MatchCase {
    const char* pattern;
    std::string path;
    bool allowed;
};

// Decisions of the reference engine for these pairs (the reference comparison test checks them against it too).
const std::vector<MatchCase> kMatchCases = {
    // ":name" is one or more characters other than "/"; "/*" is "/" and anything.
    {"/user/:id", "/user/5", true},
    {"/user/:id", "/user/5/x", false},
    {"/user/:id", "/user/", false},
    {"/api/*", "/api/a/b", true},
    {"/api/*", "/api/", true},
    {"/api/*", "/api", false},
    {"/*/b/*", "/a/b/c", true},
    {"/:a/:b", "/x/y", true},
    {"/:a/:b", "/x/", false},
    {"/:id", "/:id", true},
    // ":" inside a segment is a name only once the pattern has some "/:"; a name takes the rest of its segment.
    {"/a:b", "/a:b", true},
    {"/a:b", "/ab", false},
    {"/x/a:b", "/x/ab", false},
    {"/x/a:b", "/x/a:b", true},
    {"/x/:y/a:b", "/x/y/abc", true},
    {"/x/:y/a:b", "/x/y/abz", true},
    {"/x/:y/a:b", "/x/y/a", false},
    {"/u/:id.json", "/u/1.json", true},
    {"/u/:id.json", "/u/1.xml", true},
    {"/a/:x(", "/a/x", true},
    {"/a/:b:c", "/a/b", false},
    {"/a/:b:c", "/a/b:c", false},
    {"/a/\\:b", "/a/:b", true},
    {"/a/\\:b", "/a/x", false},
    {"/a/[:b]", "/a/b", true},
    {"/a/[:b]", "/a/:", true},
    {"/a/(:b)", "/a/b", false},
    {"/a/:id\\d", "/a/1", true},
    // A "*" not after "/" repeats what stands before it; "*" alone matches everything.
    {"/api*", "/apiii", true},
    {"/api*", "/ap", true},
    {"/api*", "/apia", false},
    {"*", "anything", true},
    {"*", "", true},
    {"/a/*b", "/a/b", true},
    {"/a/*b", "/a/xb", true},
    {"/a/*?", "/a/", true},
    {"/a/\\*", "/a/*", true},
    {"/a/\\*", "/a/b", false},
    // The rest is regular-expression text: "." is any character but a line break, anchors and "|" are kept.
    {"/a.b", "/a.b", true},
    {"/a.b", "/axb", true},
    {"/a.b", "/a\nb", false},
    {"/a.b", "/a\rb", false},
    {"/.", "/\xc3\xa9", true},
    {"/a/*", "/a/\n", false},
    {"/a/:x", "/a/\n", true},
    {"/a|/b", "/a", true},
    {"/a|/b", "/aXX", true},
    {"/a|/b", "XX/b", true},
    {"^/a", "/a", true},
    {"/a$", "/a", true},
    {"/ab$", "/ab$", false},
    {"/a(b)", "/ab", true},
    {"/a", "/A", false},
    {"/a{2}", "/aa", true},
    {"/a{", "/a{", true},
    {"/a]", "/a]", true},
    {"/a}", "/a}", true},
    {"/\\a", "/a", true},
    {"/\\q", "/q", true},
    {"/a/\\w", "/a/x", true},
    {"/a/\\s", "/a/ ", true},
    {"/a/\\s", "/a/\xc2\xa0", true},
    // A trailing "\" escapes the appended "$": the pattern is then a prefix.
    {"/a\\", "/a$", true},
    {"/a\\", "/a$x", true},
    {"/a\\", "/a", false},
};

TEST(KeyMatch2, DecidesLikeTheReference) {
    for (const auto& c : kMatchCases) {
        policy::KeyPattern p(c.pattern);
        EXPECT_TRUE(p.ok()) << c.pattern << ": " << p.error();
        EXPECT_EQ(p.Matches(c.path), c.allowed)
            << "pattern " << c.pattern << " path " << c.path << " regex " << p.regex();
        EXPECT_EQ(policy::KeyMatch2(c.path, c.pattern), c.allowed) << c.pattern << " " << c.path;
    }
}

// Simple patterns skip RE2: their one-pass matcher must answer as RE2 does on the same pattern, including on
// paths with line breaks, empty segments and bytes that are not UTF-8.
TEST(KeyMatch2, OnePassMatcherAgreesWithRe2) {
    struct Case {
        const char* pattern;
        bool simple;
    };
    const Case cases[] = {
        {"/user/:id", true},     {"/api/*", true},   {"/x/:y/a:b", true}, {"/u/:id.json", true},
        {"/t/:t/db/:d/*", true}, {"/a/:x/", true},   {"/a/*/b", false},   {"/a.b", false},
        {"/:a:b", false},        {"/api*", false},   {"*", false},        {"/a/:b\n/:c", true},
        {"/exact", true},        {"/a/:b:c", false}, {"/a|/b", false},    {"/a/:x(", true},
    };
    const std::vector<std::string> paths = {
        "/user/5",
        "/user/",
        "/user/5/",
        "/user//",
        "/user/a\nb",
        "/api",
        "/api/",
        "/api/a/b",
        "/api/a\nb",
        "/x/y/ab",
        "/x/y/a",
        "/x//ab",
        "/u/1.json",
        "/u/",
        "/t/1/db/2",
        "/t/1/db/2/",
        "/t/1/db/2/x/y",
        "/t/1/db//x",
        "/a/x/",
        "/a/x",
        "/a//",
        "/exact",
        "/exact/",
        "/user/\xff",
        "/api/\xff\xfe",
        "/user/\xe2\x80\xa8",
        "/api/\xe2\x80\xa8",
        "",
        "/",
    };
    for (const auto& c : cases) {
        policy::KeyPattern p(c.pattern);
        ASSERT_TRUE(p.ok()) << c.pattern;
        EXPECT_EQ(p.simple(), c.simple) << c.pattern;
        for (const auto& path : paths)
            EXPECT_EQ(p.Matches(path), p.MatchesRegex(path)) << "pattern " << c.pattern << " path " << path;
    }
}

TEST(KeyMatch2, ExpandsNamesAndTails) {
    struct Case {
        const char* pattern;
        const char* expanded;
    };
    const Case cases[] = {
        {"/user/:id", "/user/[^/]+"},
        {"/api/*", "/api/.*"},
        {"/a/**", "/a/.**"},
        {"*", "(.*)"},
        {"/x/:y/a:b", "/x/[^/]+/a[^/]+"},
        {"/:a:b", "/[^/]+/]+"},
        {"/a:b", "/a:b"},
        {"/a/:b\n/:c", "/a/[^/]+/[^/]+"},  // the name takes the line break
    };
    for (const auto& c : cases) {
        auto got = policy::ExpandKeyPattern(c.pattern);
        ASSERT_TRUE(got.has_value()) << c.pattern;
        EXPECT_EQ(*got, c.expanded) << c.pattern;
    }
}

// The reference throws on these (or, for a "/:" no name follows, never returns); they never match here.
TEST(KeyMatch2, UnusablePatternsNeverMatch) {
    struct Case {
        const char* pattern;
        const char* path;
    };
    const Case cases[] = {
        {"/a/**", "/a/b"},       // nothing to repeat
        {"*/b/*", "x/b/y"},      // nothing to repeat
        {"/a(b", "/a(b"},        // unterminated group
        {"/a)b", "/a)b"},        // unmatched )
        {"(?i)/A", "/a"},        // not a group in this dialect
        {"/a{2,1}", "/aa"},      // numbers out of order
        {"/[z-a]", "/q"},        // range out of order
        {"/u/:id/:", "/u/1/x"},  // the name step never ends
        {"/:", "/x"},            // the name step never ends
        {"/a(?=b)b", "/ab"},     // look-ahead: RE2 cannot run it
        {"/(a)\\1", "/aa"},      // back reference: RE2 cannot run it
        {"/a{1001}", "/a"},      // over RE2's repetition limit
        {"/\xff", "/\xff"},      // not UTF-8
    };
    for (const auto& c : cases) {
        policy::KeyPattern p(c.pattern);
        EXPECT_FALSE(p.ok()) << c.pattern << " compiled to " << p.regex();
        EXPECT_FALSE(p.error().empty()) << c.pattern;
        EXPECT_FALSE(p.Matches(c.path)) << c.pattern;
    }
}

TEST(KeyMatch2, TranslatesTheDialectToRe2) {
    struct Case {
        const char* text;
        const char* path;
        bool match;
    };
    // RE2 alone would read these differently: "\a" is a bell there, "[[:alpha:]]" a named class, "\pL" a
    // Unicode class, "\Q" a quote, "\z" the end of text, "[]" an error.
    const Case cases[] = {
        {"^/\\a$", "/a", true},         {"^/\\a$", "/\a", false}, {"^[[:alpha:]]$", ":]", true},
        {"^[[:alpha:]]$", "a", false},  {"^\\pL$", "pL", true},   {"^\\Qa$", "Qa", true},
        {"^a\\z$", "az", true},         {"^a[]$", "a", false},    {"^a[^]$", "a\n", true},
        {"^\\u0041\\x42$", "AB", true}, {"^\\u{2}$", "uu", true}, {"^\\cJ$", "\n", true},
        {"^\\c1$", "\\c1", true},       {"^a{01}$", "a", true},   {"^[\\d-z]$", "-", true},
        {"^[\\d-z]$", "y", false},      {"^(?<n>a)$", "a", true}, {"^\\S$", "\xc2\xa0", false},
        {"^\\S$", "x", true},
    };
    for (const auto& c : cases) {
        std::string why;
        auto translated = policy::TranslateRegex(c.text, &why);
        ASSERT_TRUE(translated.has_value()) << c.text << ": " << why;
        re2::RE2 re(*translated);
        ASSERT_TRUE(re.ok()) << c.text << " -> " << *translated << ": " << re.error();
        EXPECT_EQ(re2::RE2::PartialMatch(c.path, re), c.match) << c.text << " -> " << *translated;
    }
}

TEST(KeyMatch2, LiteralPatternsAreThoseWithoutPatternCharacters) {
    struct Case {
        const char* pattern;
        bool literal;
    };
    const Case cases[] = {
        {"/api/createApi", true}, {"/a-b_c~d@e", true}, {"", true},       {"/user/:id", false}, {"/api/*", false},
        {"/a.b", false},          {"/a|b", false},      {"/a?", false},   {"/a\\b", false},     {"/a\nb", false},
        {"/a(b)", false},         {"/a[b]", false},     {"/a{2}", false}, {"^/a", false},       {"/a$", false},
    };
    for (const auto& c : cases) EXPECT_EQ(policy::IsLiteralPattern(c.pattern), c.literal) << c.pattern;
}

TEST(KeyMatch2, AnUnusablePatternIsLoggedOnce) {
    std::vector<std::string> told;
    policy::PatternCache cache([&](std::string_view pattern, std::string_view reason) {
        told.emplace_back(std::string(pattern) + ": " + std::string(reason));
    });
    {
        auto bad = cache.Get("/a(b");
        auto again = cache.Get("/a(b");
        EXPECT_EQ(bad.get(), again.get());
        auto good = cache.Get("/user/:id");
        EXPECT_TRUE(good->ok());
    }
    cache.Prune();  // nothing holds them any more
    EXPECT_EQ(cache.size(), 0u);
    auto back = cache.Get("/a(b");  // compiled anew, not told again
    EXPECT_FALSE(back->ok());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("/a(b: ", 0), 0u) << told[0];
}

}  // namespace
