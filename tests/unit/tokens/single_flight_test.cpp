#include "platform/sync/single_flight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "utils/jwt.h"

namespace {

using namespace std::chrono_literals;

// Waits (without asserting anything about time) until `ready` holds; false only if it never does within a minute.
template <class F>
bool WaitUntil(F ready) {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(SingleFlight, ConcurrentCallersOfOneKeyShareOneRun) {
    concurrency::SingleFlight<std::string> group;
    constexpr int kCallers = 16;
    std::atomic<int> runs{0};
    std::vector<std::string> results(kCallers);
    // One byte per caller: the bits of a std::vector<bool> share words, and threads writing neighbouring bits race.
    std::vector<char> shared(kCallers);
    std::vector<std::thread> threads;
    for (int i = 0; i < kCallers; ++i)
        threads.emplace_back([&, i] {
            auto out = group.DoShared("k", [&] {
                const int n = ++runs;
                // The run is held open until every caller has joined it.
                EXPECT_TRUE(WaitUntil([&] { return group.Callers("k") == kCallers; }));
                return "run-" + std::to_string(n);
            });
            results[i] = out.value;
            shared[i] = out.shared;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(std::set<std::string>(results.begin(), results.end()), std::set<std::string>{"run-1"});
    EXPECT_EQ(std::count(shared.begin(), shared.end(), 0), 1) << "exactly one caller ran the work";
    EXPECT_EQ(group.Callers("k"), 0u);

    // After the flight ended, the next call runs again.
    EXPECT_EQ(group.Do("k", [&] { return "run-" + std::to_string(++runs); }), "run-2");
}

TEST(SingleFlight, DifferentKeysRunIndependently) {
    concurrency::SingleFlight<int> group;
    std::atomic<bool> release{false};
    std::thread held(
        [&] { EXPECT_EQ(group.Do("a", [&] { return WaitUntil([&] { return release.load(); }) ? 1 : -1; }), 1); });
    ASSERT_TRUE(WaitUntil([&] { return group.Callers("a") == 1; }));
    // "b" is not held up by the run of "a".
    EXPECT_EQ(group.Do("b", [] { return 2; }), 2);
    release = true;
    held.join();
}

TEST(SingleFlight, AFailedRunReachesEveryCallerAndIsNotRemembered) {
    concurrency::SingleFlight<int> group;
    std::atomic<bool> release{false};
    auto failing = [&]() -> int {
        WaitUntil([&] { return release.load(); });
        throw std::runtime_error("signing failed");
    };
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            try {
                group.Do("k", failing);
            } catch (const std::runtime_error& e) {
                if (std::string(e.what()) == "signing failed") ++failures;
            }
        });
    ASSERT_TRUE(WaitUntil([&] { return group.Callers("k") == 4; }));
    release = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 4);
    EXPECT_EQ(group.Do("k", [] { return 7; }), 7);
}

// Renewals of one old token: all join one flight of the JWT's renewal group under "JWT:" + old token and receive its
// one signing. The flight is opened by the test with claims whose exp differs from the renewers' by one second, so a
// renewer that signed on its own would get a different token.
TEST(CreateTokenByOldToken, ConcurrentRenewalsOfOneTokenGetOneTokenFromOneSigning) {
    concurrency::SingleFlight<std::string> renewals;
    const utils::JWT jwt(config::JWT{"single-flight-key", "", "", ""}, renewals);
    utils::CustomClaims claims;
    claims.Username = "renewer";
    claims.Registered.ExpiresAt = 1700604800;
    auto old = jwt.CreateToken(claims);
    ASSERT_TRUE(old.ok());
    utils::CustomClaims leader_claims = claims;
    leader_claims.Registered.ExpiresAt += 1;
    const std::string key = "JWT:" + *old;

    constexpr int kRenewers = 16;
    std::atomic<int> signings{0};
    std::string leader_token;
    std::thread leader([&] {
        leader_token = renewals.Do(key, [&] {
            EXPECT_TRUE(WaitUntil([&] { return renewals.Callers(key) == kRenewers + 1; }));
            ++signings;
            return *jwt.CreateToken(leader_claims);
        });
    });
    ASSERT_TRUE(WaitUntil([&] { return renewals.Callers(key) == 1; }));

    std::vector<std::string> tokens(kRenewers);
    std::vector<std::thread> renewers;
    for (int i = 0; i < kRenewers; ++i)
        renewers.emplace_back([&, i] {
            auto t = jwt.CreateTokenByOldToken(*old, claims);
            tokens[i] = t.ok() ? *t : "error: " + t.error().message;
        });
    for (auto& t : renewers) t.join();
    leader.join();

    EXPECT_EQ(signings.load(), 1);
    EXPECT_EQ(std::set<std::string>(tokens.begin(), tokens.end()), std::set<std::string>{leader_token});
    EXPECT_EQ(jwt.ParseTokenAt(leader_token, 1700000000).claims.Registered.ExpiresAt, 1700604801);

    // Once the flight has ended, a renewal signs again, with its own claims.
    auto later = jwt.CreateTokenByOldToken(*old, claims);
    ASSERT_TRUE(later.ok());
    EXPECT_NE(*later, leader_token);
    EXPECT_EQ(*later, *jwt.CreateToken(claims));
}

TEST(CreateTokenByOldToken, ASigningFailureIsReturnedAsAnError) {
    auto out = utils::JWT("").CreateTokenByOldToken("old", utils::CustomClaims{});
    ASSERT_FALSE(out.ok());
    EXPECT_NE(out.error().message.find("signing key is empty"), std::string::npos) << out.error().message;
}

}  // namespace
