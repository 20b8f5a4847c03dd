#include "service/system/login_throttle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "config/login_throttle.h"

namespace {

using namespace std::chrono_literals;
using service::system::LocalLoginThrottle;
using service::system::ThrottlePolicy;

// A throttle on a clock the test moves.
struct Rig {
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1000h;
    ThrottlePolicy policy;
    LocalLoginThrottle throttle{[this] { return policy; }, [this] { return now; }};

    void Fail(int times, const std::string& name, const std::string& address = "10.0.0.1") {
        for (int i = 0; i < times; ++i) throttle.Failed(name, address);
    }
    // How long `name` (from an address of its own) stays held back, to the minute.
    std::chrono::minutes HeldFor(const std::string& name) {
        const auto start = now;
        while (throttle.HeldBack(name, "192.0.2.200")) now += 1min;
        const auto held = std::chrono::duration_cast<std::chrono::minutes>(now - start);
        now = start;
        return held;
    }
};

TEST(LoginThrottle, TheDelayDoublesWithEachFailureBeyondTheAllowanceUpToTheMaximum) {
    Rig rig;  // 5 failures, 1 min doubling to 15 min
    struct Step {
        int failures_so_far;
        std::chrono::minutes held;
    };
    // Each row: the name's failures in all (from separate addresses, so only the name counts) and its delay.
    const std::vector<Step> steps = {{4, 0min}, {5, 1min}, {6, 2min}, {7, 4min}, {8, 8min}, {9, 15min}, {12, 15min}};
    int failed = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.failures_so_far);
        for (; failed < s.failures_so_far; ++failed) rig.throttle.Failed("alice", "10.1.0." + std::to_string(failed));
        EXPECT_EQ(rig.HeldFor("alice"), s.held);
    }
}

TEST(LoginThrottle, CountsNamesAndAddressesApartAndForgetsAfterAQuietWindow) {
    Rig rig;
    rig.Fail(4, "bob", "10.0.0.1");
    EXPECT_FALSE(rig.throttle.HeldBack("bob", "10.0.0.9"));
    rig.Fail(1, "bob", "10.0.0.2");
    EXPECT_TRUE(rig.throttle.HeldBack("bob", "10.0.0.9")) << "the name is held back from any address";
    EXPECT_FALSE(rig.throttle.HeldBack("carol", "10.0.0.1")) << "the first address saw only four failures";

    // One address trying five names is held back for every name.
    for (int i = 0; i < 5; ++i) rig.throttle.Failed("name" + std::to_string(i), "10.9.9.9");
    EXPECT_TRUE(rig.throttle.HeldBack("someone-else", "10.9.9.9"));
    EXPECT_FALSE(rig.throttle.HeldBack("someone-else", "10.9.9.8"));

    // Letter case and trailing blanks name the same user for the database, so for the count too.
    rig.Fail(4, "Dave");
    rig.throttle.Failed("dave  ", "10.7.7.7");
    EXPECT_TRUE(rig.throttle.HeldBack("DAVE", "10.7.7.8"));

    // Four failures, then a quiet window: the count starts again.
    rig.Fail(4, "erin", "10.5.0.1");
    rig.now += 15min;
    rig.throttle.Failed("erin", "10.5.0.2");
    EXPECT_FALSE(rig.throttle.HeldBack("erin", "10.5.0.3"));
    // Failures less than a window apart add up.
    rig.Fail(3, "frank", "10.6.0.1");
    rig.now += 14min;
    rig.Fail(2, "frank", "10.6.0.2");
    EXPECT_TRUE(rig.throttle.HeldBack("frank", "10.6.0.3"));
}

TEST(LoginThrottle, ASuccessForgetsTheNameButNotTheAddress) {
    Rig rig;
    rig.Fail(4, "grace", "10.0.0.1");
    rig.throttle.Succeeded("grace");
    rig.Fail(4, "grace", "10.0.0.2");
    EXPECT_FALSE(rig.throttle.HeldBack("grace", "10.0.0.3"));
    rig.throttle.Failed("grace", "10.0.0.1");  // the fifth from this address since the start
    EXPECT_TRUE(rig.throttle.HeldBack("other", "10.0.0.1"));
}

TEST(LoginThrottle, KeepsAtMostMaxEntriesDroppingTheForgottenFirst) {
    Rig rig;
    rig.policy.max_entries = 10;
    rig.Fail(5, "held", "10.0.0.1");  // two entries, both held back
    for (int i = 0; i < 50; ++i) {
        rig.now += 20min;  // each earlier one is forgotten by now, except the held ones' delay
        rig.throttle.Failed("n" + std::to_string(i), "10.2.0." + std::to_string(i));
        EXPECT_LE(rig.throttle.Tracked(), 10u);
    }
    // Without forgotten entries the stalest go: the table never grows beyond its cap.
    for (int i = 0; i < 50; ++i) {
        rig.now += 1s;
        rig.throttle.Failed("m" + std::to_string(i), "10.3.0." + std::to_string(i));
    }
    EXPECT_EQ(rig.throttle.Tracked(), 10u);
    // The newest are among those kept.
    rig.Fail(4, "m49", "10.4.0.1");
    EXPECT_TRUE(rig.throttle.HeldBack("m49", "10.4.0.2"));
}

TEST(LoginThrottle, SettingsThatDoNotParseKeepTheDefaults) {
    config::LoginThrottle s;
    s.max_failures = 0;
    s.window = "soon";
    s.base_delay = "2s";
    s.max_delay = "-1m";
    s.max_entries = -4;
    const ThrottlePolicy p = ThrottlePolicy::From(s);
    EXPECT_EQ(p.max_failures, 5);
    EXPECT_EQ(p.window, 15min);
    EXPECT_EQ(p.base_delay, 2s);
    EXPECT_EQ(p.max_delay, 15min);
    EXPECT_EQ(p.max_entries, 100000u);
}

}  // namespace
