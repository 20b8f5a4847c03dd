// Where a rolled-back file goes, and the recorded lines' unescaping.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "service/system/sys_auto_code_history.h"

namespace {

using service::system::MetaUnescape;
using service::system::WastePlace;

TEST(WastePlace, KeepsTheLastTwoFoldersUnderTheDayAndAppendsASuffixWhileTaken) {
    struct Case {
        std::set<std::string> taken;
        std::string expected;
    };
    // Of /t/server/model/shop/gadget.h only model/shop and the file name survive below the day's
    // folder; "server" is dropped.
    const std::string base = "/t/rm_file/20260102/model/shop/gadget.h";
    const Case cases[] = {
        {{}, base},
        {{base}, base + "_7"},
        {{base, base + "_7"}, base + "_7_8"},
    };
    for (const Case& c : cases) {
        // Restarts at 7 for each case. Suffixes pile up on the last name tried: with base and
        // base_7 taken, the third try is base_7_8, not base_8.
        long next = 7;
        const std::string place = WastePlace(
            "/t/", "/t/server/model/shop/gadget.h", "20260102",
            [&](const std::string& p) { return c.taken.count(p) > 0; }, [&] { return next++; });
        EXPECT_EQ(place, c.expected);
    }
}

// Unescaping is a single pass over %3B, %40 and %25: "%253B" gives "%3B" and stops there, so a
// recorded line that really held "%3B" comes back intact.
TEST(MetaUnescape, RestoresTheSeparatorsOfARecordedLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"shop::GadgetApi GadgetApi%3B", "shop::GadgetApi GadgetApi;"},
        {"a%40b%25c", "a@b%c"},
        {"%253B", "%3B"},  // an escaped "%" is not read again
        {"100%", "100%"},  // a lone "%" stays
        {"50%x", "50%x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(MetaUnescape(in), out) << in;
}

}  // namespace
