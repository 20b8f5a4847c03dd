/*
 * Runs a table of texts through the duration parser and compares each result with an exact
 * nanosecond count or with a refusal. Accepted rows compare the value; refused rows check that the
 * error text quotes the input. A separate test pins the narrower standard parser, which takes
 * neither days nor bare numbers.
 */
#include "utils/duration.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// `want` is compared only when `ok` is true, so refused rows leave it as `{}`.
struct DurationCase {
    const char* text;
    bool ok;
    nanoseconds want;
};

class ParseDurationTest : public testing::TestWithParam<DurationCase> {};

TEST_P(ParseDurationTest, Parses) {
    const DurationCase& c = GetParam();
    utils::DurationResult r = utils::ParseDuration(c.text);
    if (c.ok) {
        // Stops here on a refusal, so a value is not compared when there was an error.
        ASSERT_TRUE(r.ok()) << "\"" << c.text << "\": " << r.error;
        EXPECT_EQ(r.value, c.want) << "\"" << c.text << "\"";
    } else {
        EXPECT_FALSE(r.ok()) << "\"" << c.text << "\" gave " << r.value.count() << "ns";
        // The message must contain the text as given. For a text that starts with a space the
        // search is for an empty string, which is found in any message, so such a row would check
        // the refusal alone.
        EXPECT_NE(r.error.find(c.text[0] == ' ' ? "" : c.text), std::string::npos) << r.error;
    }
}

// The 64-bit nanosecond count sets the limits in the table. Its maximum is about 9223372036.85 s,
// which is 106751 days, 23h47m16s and a fraction, so "106751d23h47m16s" fits and one second more
// is refused.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Signs may stand before a later unit too: "1d-2h" is 24h minus 2h, 22h. Blanks are dropped at the
// ends but refused inside, as in "1h 30m".
INSTANTIATE_TEST_SUITE_P(
    Table, ParseDurationTest,
    testing::Values(
        // standard durations
        DurationCase{"72h", true, 72h}, DurationCase{"1h30m", true, 90min}, DurationCase{"1.5h", true, 90min},
        DurationCase{"-5m", true, -5min}, DurationCase{"+5s", true, 5s}, DurationCase{"0", true, 0ns},
        DurationCase{"-0", true, 0ns}, DurationCase{"300ms", true, 300ms}, DurationCase{".5s", true, 500ms},
        DurationCase{"5.s", true, 5s}, DurationCase{"1us", true, 1us}, DurationCase{"1\xC2\xB5s", true, 1us},
        DurationCase{"1h2m3s4ms5us6ns", true, 1h + 2min + 3s + 4ms + 5us + 6ns},
        DurationCase{" 30m ", true, 30min}, DurationCase{"\t2h\n", true, 2h},
        // plain integers are nanoseconds
        DurationCase{"1500", true, 1500ns}, DurationCase{"-1500", true, -1500ns}, DurationCase{"1", true, 1ns},
        DurationCase{"9223372036854775807", true, nanoseconds(kMax)},
        DurationCase{"-9223372036854775808", true, nanoseconds(kMin)},
        // days
        DurationCase{"7d", true, 168h}, DurationCase{"1d12h", true, 36h}, DurationCase{"-1d", true, -24h},
        DurationCase{"1d-2h", true, 22h}, DurationCase{"106751d", true, 106751 * 24h},
        // days that cannot be read are refused, not guessed: no prefix taken as zero days, no rest dropped
        DurationCase{"sevendays", false, {}}, DurationCase{"2d5x", false, {}}, DurationCase{"3dd", false, {}},
        DurationCase{"d", false, {}}, DurationCase{"xd1h", false, {}}, DurationCase{"7 d", false, {}},
        // errors
        DurationCase{"abc", false, {}}, DurationCase{"", false, {}}, DurationCase{"5x", false, {}},
        DurationCase{"1h 30m", false, {}}, DurationCase{".", false, {}}, DurationCase{"-", false, {}},
        DurationCase{"9223372036854775808", false, {}}, DurationCase{"2562048h", false, {}},
        DurationCase{"106752d", false, {}}, DurationCase{"99999999999999999999d", false, {}},
        DurationCase{"106751d23h47m16s", true, 106751 * 24h + 23h + 47min + 16s},
        DurationCase{"106751d23h47m17s", false, {}}));

// 2160h is 90 days: a long span passes here as long as it is written in hours.
TEST(ParseStandardDuration, RefusesDaysAndBareNumbers) {
    EXPECT_FALSE(utils::ParseStandardDuration("7d"));
    EXPECT_FALSE(utils::ParseStandardDuration("1500"));
    EXPECT_EQ(utils::ParseStandardDuration("2160h").value, 2160h);
}

}  // namespace
