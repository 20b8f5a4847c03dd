#include "model/system/request/sys_signup.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(RegistrationRequest, DecimalTextsReadAsNumbers) {
    using model::system::request::DecimalOrZero;
    struct Case {
        const char* text;
        std::int64_t value;
    };
    for (const Case& c : {Case{"1", 1}, Case{"01", 1}, Case{"+1", 1}, Case{"-3", -3}, Case{"42", 42}, Case{"", 0},
                          Case{"abc", 0}, Case{"1x", 0}, Case{" 1", 0}, Case{"+-1", 0}, Case{"1.0", 0},
                          Case{"99999999999999999999", 0}})
        EXPECT_EQ(DecimalOrZero(c.text), c.value) << c.text;
}

}  // namespace
