#include "utils/random.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(VerificationCode, SixDigitsUniformlyDrawn) {
    EXPECT_EQ(utils::GetRandomNumber(0), "");
    int counts[10] = {};
    std::set<std::string> distinct;
    constexpr int kCodes = 10000;
    for (int i = 0; i < kCodes; ++i) {
        const std::string code = utils::GetRandomNumber(6);
        ASSERT_EQ(code.size(), 6u);
        for (char ch : code) {
            ASSERT_TRUE(ch >= '0' && ch <= '9') << code;
            ++counts[ch - '0'];
        }
        distinct.insert(code);
    }
    // 60000 digits: each digit's count is 6000 ± about 73 (one standard deviation); ±600 is beyond any chance.
    for (int d = 0; d < 10; ++d) {
        EXPECT_GT(counts[d], 5400) << d;
        EXPECT_LT(counts[d], 6600) << d;
    }
    // Codes made back to back (the same clock tick) still differ.
    EXPECT_GT(distinct.size(), 9900u);
}

}  // namespace
