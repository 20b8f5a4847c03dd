/*
 * Compares the text produced by a JSON writer with exact expected strings, first for single
 * strings and numbers, then for whole nlohmann documents. The append functions add to a string
 * owned by the caller, and Dump returns a new one. HTML-safe escaping is on unless the options
 * turn it off, so several tests run both modes. Two tests also parse the output back, with
 * nlohmann for a string and with strtod for random doubles, to show that no information is lost.
 */
#include "platform/json/writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// One input with its output in both modes. The expected texts include the surrounding quotes.
struct StringCase {
    const char* name;
    std::string input;
    std::string html_safe;  // expected text in HTML-safe mode
    std::string plain;      // expected text without HTML escapes
};

TEST(JsonWriterString, EscapesAsTable) {
    const StringCase cases[] = {
        {"empty", "", R"("")", R"("")"},
        {"plain ascii", "hello world", R"("hello world")", R"("hello world")"},
        {"quote and backslash", "a\"b\\c", R"("a\"b\\c")", R"("a\"b\\c")"},
        {"short control escapes", "\n\r\t\b\f", R"("\n\r\t\b\f")", R"("\n\r\t\b\f")"},
        {"other controls lower-case hex", std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")",
         R"("\u0001\u001f\u0000")"},
        {"html characters", "<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")",
         R"("<a href=\"x\">&</a>")"},
        {"slash and DEL kept", "a/b\x7f", "\"a/b\x7f\"", "\"a/b\x7f\""},
        {"chinese stays utf-8", "操作成功", "\"操作成功\"", "\"操作成功\""},
        {"arabic and emoji stay utf-8", "تم 😀", "\"تم 😀\"", "\"تم 😀\""},
        {"line separator kept", "a\u2028b", "\"a\u2028b\"", "\"a\u2028b\""},
        {"lone continuation byte", "a\x80z", R"("a\ufffdz")", R"("a\ufffdz")"},
        {"truncated sequence at end", "ok\xe6\x93", R"("ok\ufffd\ufffd")", R"("ok\ufffd\ufffd")"},
        {"overlong slash", "\xc0\xaf", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")"},
        {"utf-16 surrogate in utf-8", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd")"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd\ufffd")"},
        {"valid after invalid", "\xff\xc3\xa9<", R"("\ufffdé\u003c")", "\"\\ufffdé<\""},
    };
    for (const auto& c : cases) {
        std::string out;
        jsonw::AppendString(out, c.input);
        EXPECT_EQ(out, c.html_safe) << c.name;
        // AppendString adds to what is there, so the first result has to go before the second mode
        // runs.
        out.clear();
        jsonw::AppendString(out, c.input, {.html_safe = false});
        EXPECT_EQ(out, c.plain) << c.name;
    }
}

TEST(JsonWriterString, OutputParsesBackToInputForValidUtf8) {
    const std::string input = "x<y>&\"\\\n\t\x01 é 中 😀";
    std::string out;
    jsonw::AppendString(out, input);
    EXPECT_EQ(json::parse(out).get<std::string>(), input);
}

// Plain digits are used from 1e-6 up to below 1e21 and an exponent outside that range. Negative
// zero keeps its sign, and NaN and infinity become null because JSON has no number for them.
TEST(JsonWriterNumber, FormatsLikeJavaScript) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {100.0, "100"},
        {123456789.125, "123456789.125"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {0.000001, "0.000001"},
        {0.0000001, "1e-7"},
        {1.25e-7, "1.25e-7"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        std::string out;
        jsonw::AppendDouble(out, c.value);
        EXPECT_EQ(out, c.text) << c.text;
    }
}

TEST(JsonWriterNumber, ShortestFormReadsBackExactly) {
    std::mt19937_64 rng(42);
    for (int i = 0; i < 20000; ++i) {
        // Random bit patterns spread the values over the full exponent range, including very small
        // and very large magnitudes.
        std::uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        // NaN and infinity are written as null, which strtod cannot read back.
        if (!std::isfinite(v)) continue;
        std::string out;
        jsonw::AppendDouble(out, v);
        ASSERT_EQ(std::strtod(out.c_str(), nullptr), v) << out;
        // Shortest: no fewer significant digits read back to the same value.
        const std::string mantissa = out.substr(0, out.find('e'));
        std::string digits;
        // Collects the significant digits only: sign, point and leading zeros are dropped here and
        // trailing zeros by the loop below. For example "0.00125" leaves "125", and "1200" leaves
        // "12".
        for (char ch : mantissa)
            if (ch >= '0' && ch <= '9' && !(digits.empty() && ch == '0')) digits.push_back(ch);
        while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
        // Tries each smaller precision. With 17 digits in the output, roundings to 1 through 16
        // digits must all read back as some other double.
        for (std::size_t p = 1; p < digits.size(); ++p) {
            char shorter[64];
            std::snprintf(shorter, sizeof shorter, "%.*g", static_cast<int>(p), v);
            ASSERT_NE(std::strtod(shorter, nullptr), v) << out << " vs " << shorter;
        }
    }
}

TEST(JsonWriterDocument, KeepsOrderAndWritesCompactly) {
    ordered_json doc;
    doc["code"] = 0;
    // "zeta" stands before "alpha" so that a sorting writer would be noticed.
    doc["data"] = ordered_json::object({{"zeta", 1}, {"alpha", nullptr}});
    doc["msg"] = "<ok>";
    // The large number is the highest unsigned 64-bit value, which a signed conversion would turn
    // into -1.
    doc["list"] = ordered_json::array({true, false, -7, 18446744073709551615ULL, 1.5, ordered_json::array()});
    doc["empty"] = ordered_json::object();
    EXPECT_EQ(jsonw::Dump(doc), R"({"code":0,"data":{"zeta":1,"alpha":null},"msg":"\u003cok\u003e",)"
                                R"("list":[true,false,-7,18446744073709551615,1.5,[]],"empty":{}})");
}

TEST(JsonWriterDocument, PlainJsonSortsKeysAndEscapesKeys) {
    // The plain json type keeps its keys sorted, so "a" comes out first although it was added
    // last. Keys get the same escaping as values.
    json doc = {{"b&", 1}, {"a", "x"}};
    EXPECT_EQ(jsonw::Dump(doc), R"({"a":"x","b\u0026":1})");
    EXPECT_EQ(jsonw::Dump(doc, {.html_safe = false}), R"({"a":"x","b&":1})");
}

TEST(JsonWriterDocument, NullAndBinary) {
    EXPECT_EQ(jsonw::Dump(ordered_json()), "null");
    // Binary values are written as a base64 string; four bytes leave one over after a group of
    // three, hence the "==" padding.
    EXPECT_EQ(jsonw::Dump(ordered_json::binary({'h', 'i', '!', '?'})), R"("aGkhPw==")");
}

TEST(JsonWriterDocument, AppendsToExistingText) {
    std::string out = "prefix:";
    // Text already in the string must survive, which lets a caller build a larger message around a
    // document.
    jsonw::Append(out, ordered_json::array({1, "two"}));
    EXPECT_EQ(out, R"(prefix:[1,"two"])");
}

}  // namespace
