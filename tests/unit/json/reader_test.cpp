/*
 * Exercises a pull-style JSON reader through one small object with a string, an unsigned and a
 * signed member. ReadObject hands the reader a callback that picks the typed read by member name
 * and skips unknown members, then requires the text to end. The tables cover integer limits,
 * nesting, broken syntax and string decoding. Fields start with recognisable values, so a member
 * that is absent or null can be told from one that was read.
 */
#include "platform/json/reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Reads {"s":..., "u":..., "i":..., anything else skipped} into the three fields; false when the text is refused.
struct Read {
    bool ok = false;
    // Not empty, so a null or missing "s" differs from an empty string that was really read.
    std::string s = "unset";
    // Seven instead of zero, so that reading 0 or -0 shows as a change.
    std::uint64_t u = 7;
    std::int64_t i = 7;
};

// Succeeds only if the object is well formed and nothing but the end follows it; AtEnd is what
// refuses {"s":"a"} x.
Read ReadObject(std::string_view text) {
    Read out;
    jsonr::Reader r(text);
    // The callback must consume the member's value, which is why unknown names go to Skip. Its
    // false result makes the whole read fail.
    out.ok = r.Object([&](std::string_view name) {
        if (name == "s") return r.StringOrNull(out.s);
        if (name == "u") return r.Uint64OrNull(out.u);
        if (name == "i") return r.Int64OrNull(out.i);
        return r.Skip();
    }) && r.AtEnd();
    return out;
}

// Each integer type is tried at its last valid value and one step beyond. "-0" is a valid signed
// zero but is refused for the unsigned field, and fractions or exponents are refused even when the
// value is whole, as in 1.0 and 1e3.
TEST(JsonReader, TypedMembersAtTheirEdges) {
    const struct {
        const char* text;
        bool ok;
        std::uint64_t u;
        std::int64_t i;
    } cases[] = {
        {R"({"u":0,"i":0})", true, 0, 0},
        {R"({"u":18446744073709551615})", true, 18446744073709551615ull, 7},
        {R"({"u":18446744073709551616})", false, 7, 7},
        {R"({"u":-0})", false, 7, 7},
        {R"({"u":-1})", false, 7, 7},
        {R"({"i":9223372036854775807})", true, 7, INT64_MAX},
        {R"({"i":9223372036854775808})", false, 7, 7},
        {R"({"i":-9223372036854775808})", true, 7, INT64_MIN},
        {R"({"i":-9223372036854775809})", false, 7, 7},
        {R"({"i":-0})", true, 7, 0},
        {R"({"i":1.0})", false, 7, 7},
        {R"({"i":1e3})", false, 7, 7},
        {R"({"i":01})", false, 7, 7},
        {R"({"i":-})", false, 7, 7},
        {R"({"i":+1})", false, 7, 7},
        {R"({"u":null,"i":null})", true, 7, 7},  // null leaves the field as it was
        {R"({"u":"1"})", false, 7, 7},
        {R"({"i":true})", false, 7, 7},
    };
    for (const auto& c : cases) {
        const Read r = ReadObject(c.text);
        EXPECT_EQ(r.ok, c.ok) << c.text;
        // Refused text promises nothing about the fields, so the 7s in those rows are fillers.
        if (!c.ok) continue;
        EXPECT_EQ(r.u, c.u) << c.text;
        EXPECT_EQ(r.i, c.i) << c.text;
    }
}

// Brackets and escaped quotes inside strings must not affect nesting. The outer object counts as
// one level, so kMaxDepth - 1 arrays inside it are just allowed and kMaxDepth arrays are refused.
TEST(JsonReader, SkipsNestedValuesAndRefusesBrokenOnes) {
    const struct {
        std::string text;
        bool ok;
        std::string s;
    } cases[] = {
        {R"({"x":{"a":[1,{"b":[]},"]"],"c":{}},"s":"after"})", true, "after"},
        {R"({"x":[[[["deep"]]]],"s":"after"})", true, "after"},
        {R"({"x":[1.5e-3,-0,true,false,null,"\"}"],"s":"after"})", true, "after"},
        {R"( { "s" : "spaced" } )", true, "spaced"},
        {R"({"s":null})", true, "unset"},
        {R"({})", true, "unset"},
        {R"({"x":[1,]})", false, ""},
        {R"({"x":{"a"}})", false, ""},
        {R"({"x":{"a":1,}})", false, ""},
        {R"({"x":[1})", false, ""},
        {R"({"x":tru})", false, ""},
        {R"({"s":"a",})", false, ""},
        {R"({"s":"a"} x)", false, ""},
        {R"({"s":"a"}{})", false, ""},
        {R"(["s"])", false, ""},
        {R"({"s":"a\x"})", false, ""},
        {"{\"s\":\"a\nb\"}", false, ""},  // a raw control character
        {R"({"s":"\u00"})", false, ""},
        {"{\"x\":" + std::string(jsonr::Reader::kMaxDepth - 1, '[') + std::string(jsonr::Reader::kMaxDepth - 1, ']') +
             ",\"s\":\"deepest allowed\"}",
         true, "deepest allowed"},
        {"{\"x\":" + std::string(jsonr::Reader::kMaxDepth, '[') + std::string(jsonr::Reader::kMaxDepth, ']') + "}",
         false, ""},
    };
    for (const auto& c : cases) {
        const Read r = ReadObject(c.text);
        // Only the first 60 characters go into the message, since the depth rows can be long.
        EXPECT_EQ(r.ok, c.ok) << c.text.substr(0, 60);
        if (c.ok) {
            EXPECT_EQ(r.s, c.s) << c.text.substr(0, 60);
        }
    }
}

TEST(JsonReader, StringsDecodeEscapesAndRepairBrokenText) {
    const struct {
        std::string text;
        std::string s;
    } cases[] = {
        {R"({"s":"a\"\\\/\b\f\n\r\tz"})", "a\"\\/\b\f\n\r\tz"},
        {R"({"s":"\u00e9\u4E2D"})", "\xC3\xA9\xE4\xB8\xAD"},
        {R"({"s":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
        {R"({"s":"\ud83d"})", "\xEF\xBF\xBD"},
        {"{\"s\":\"\xC3\xA9\xF0\x9F\x98\x80\"}", "\xC3\xA9\xF0\x9F\x98\x80"},  // valid UTF-8 kept
        {"{\"s\":\"a\xFF\"}", "a\xEF\xBF\xBD"},
        {"{\"s\":\"\xED\xA0\x80\"}", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
    };
    for (const auto& c : cases) {
        const Read r = ReadObject(c.text);
        // Broken text inside a string is repaired, not refused, so these rows must all be
        // accepted.
        ASSERT_TRUE(r.ok) << c.text;
        EXPECT_EQ(r.s, c.s) << c.text;
    }
}

}  // namespace
