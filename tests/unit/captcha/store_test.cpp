/*
 * Checks how the captcha store keeps, consumes and discards answers. Set adds or replaces the
 * answer for an id, and Verify compares a guess and, when its last argument is true, removes the
 * entry whatever the outcome. Set is also where entries are dropped: the oldest beyond the
 * capacity, and those past their lifetime once the count exceeds the sweep threshold. Tests about
 * age pass in a clock they move by hand, so nothing sleeps. The last two tests share one store
 * between threads.
 */
#include "platform/captcha/store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A clock the test moves by hand.
struct ManualClock {
    // Starting 100 hours after the epoch keeps now minus the 600 s lifetime a positive time.
    Clock::time_point now = Clock::time_point{} + 100h;
    captcha::StoreOptions Options(std::size_t threshold, std::size_t capacity) {
        captcha::StoreOptions o;
        o.sweep_threshold = threshold;
        o.capacity = capacity;
        o.lifetime = 600s;
        // The lambda keeps a pointer to this object, so the clock must outlive the store and stay
        // where it is. The tests declare the clock first, which destroys it last.
        o.clock = [this] { return now; };
        return o;
    }
};

TEST(CaptchaStore, AnswerIsGoodForOneVerificationWhateverTheFirstOutcome) {
    struct Case {
        const char* name;
        const char* first_try;
        bool first_passes;
    };
    const Case cases[] = {
        {"right answer first", "4711", true},
        {"wrong answer first", "4712", false},
        {"empty answer first", "", false},
        {"answer with extra digit first", "47110", false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        captcha::Store store;
        store.Set("id-1", "4711");
        EXPECT_EQ(store.Verify("id-1", tc.first_try, true), tc.first_passes);
        // The entry is gone after a wrong guess too, so each picture allows one try.
        EXPECT_EQ(store.Size(), 0u);
        EXPECT_FALSE(store.Verify("id-1", "4711", true)) << "second verification of a consumed id";
    }
}

TEST(CaptchaStore, LooksUpByIdAndKeepsOnlyWithoutClear) {
    captcha::Store store;
    store.Set("a", "111");
    store.Set("b", "222");
    EXPECT_FALSE(store.Verify("c", "111", true)) << "unknown id";
    // A failed guess without clear must leave the entry in place; the last check on "b" relies on
    // it.
    EXPECT_FALSE(store.Verify("b", "111", false)) << "another id's answer";
    EXPECT_TRUE(store.Verify("a", "111", false));
    EXPECT_TRUE(store.Verify("a", "111", false)) << "without clear the entry stays";
    EXPECT_EQ(store.Size(), 2u);
    store.Set("a", "333");  // replaces
    EXPECT_EQ(store.Size(), 2u);
    EXPECT_FALSE(store.Verify("a", "111", false));
    EXPECT_TRUE(store.Verify("a", "333", true));
    EXPECT_TRUE(store.Verify("b", "222", true));
    EXPECT_EQ(store.Size(), 0u);
}

TEST(CaptchaStore, CapDropsOldestFirst) {
    ManualClock clock;
    captcha::Store store(clock.Options(/*threshold=*/1000, /*capacity=*/5));
    for (int i = 0; i < 8; ++i) {
        // Eight entries meet a capacity of five, so id0 to id2 go and id3 to id7 stay. The
        // threshold of 1000 keeps the sweep out of it.
        store.Set("id" + std::to_string(i), "ans" + std::to_string(i));
        clock.now += 1s;
    }
    EXPECT_EQ(store.Size(), 5u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(store.Verify("id" + std::to_string(i), "ans" + std::to_string(i), true), i >= 3) << "id" << i;
}

TEST(CaptchaStore, ReplacedIdCountsAsNewestForTheCap) {
    captcha::StoreOptions options;
    options.capacity = 3;
    captcha::Store store(options);
    // The order goes from x, y, z to y, z, x when x is set again, so w pushes out y. Had x kept
    // its old place, x would be lost instead.
    store.Set("x", "1");
    store.Set("y", "2");
    store.Set("z", "3");
    store.Set("x", "4");  // x is now the newest
    store.Set("w", "5");  // drops y, the oldest
    EXPECT_EQ(store.Size(), 3u);
    EXPECT_FALSE(store.Verify("y", "2", true));
    EXPECT_TRUE(store.Verify("x", "4", true));
    EXPECT_TRUE(store.Verify("z", "3", true));
    EXPECT_TRUE(store.Verify("w", "5", true));
}

TEST(CaptchaStore, SweepDropsOldAnswersOnlyPastTheThreshold) {
    ManualClock clock;
    captcha::Store store(clock.Options(/*threshold=*/4, /*capacity=*/1000));
    store.Set("old1", "1");
    store.Set("old2", "2");
    clock.now += 300s;
    store.Set("mid", "3");
    clock.now += 301s;  // old1 and old2 are now 601 s old, mid 301 s
    store.Set("new1", "4");
    EXPECT_EQ(store.Size(), 4u) << "at the threshold nothing is swept";
    // Age alone does not refuse an answer.
    EXPECT_TRUE(store.Verify("old1", "1", false));

    store.Set("new2", "5");  // 5 > 4: the sweep runs
    // The two entries of 601 s exceed the 600 s lifetime and go; "mid" at 301 s stays with the two
    // new ones.
    EXPECT_EQ(store.Size(), 3u);
    EXPECT_FALSE(store.Verify("old1", "1", true));
    EXPECT_FALSE(store.Verify("old2", "2", true));
    EXPECT_TRUE(store.Verify("mid", "3", true));
    EXPECT_TRUE(store.Verify("new1", "4", true));
    EXPECT_TRUE(store.Verify("new2", "5", true));
}

TEST(CaptchaStore, AnswerExactlyAtTheLifetimeSurvivesTheSweep) {
    ManualClock clock;
    captcha::Store store(clock.Options(/*threshold=*/1, /*capacity=*/1000));
    store.Set("a", "1");
    clock.now += 600s;
    store.Set("b", "2");  // 2 > 1: sweep; "a" is exactly 600 s old
    EXPECT_EQ(store.Size(), 2u);
    clock.now += 1s;
    // "a" is now 601 s old and goes while "c" comes in, so the size stays at two.
    store.Set("c", "3");
    EXPECT_EQ(store.Size(), 2u);
    EXPECT_FALSE(store.Verify("a", "1", true));
}

TEST(CaptchaStore, ManyThreadsVerifyingOneIdPassExactlyOnce) {
    constexpr int kThreads = 16;
    constexpr int kRounds = 200;
    captcha::Store store;
    for (int round = 0; round < kRounds; ++round) {
        const std::string id = "id" + std::to_string(round);
        store.Set(id, "123456");
        std::atomic<int> passed{0};
        // The latch lets all threads go together, so that their Verify calls overlap. It cannot be
        // reset, hence a new one for each round.
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                start.arrive_and_wait();
                if (store.Verify(id, "123456", true)) passed.fetch_add(1);
            });
        // The threads hold references to id, start and passed, which end with the round, so all
        // must be joined first. Joining before the ASSERT also matters: destroying a running
        // std::thread ends the program.
        for (auto& th : threads) th.join();
        ASSERT_EQ(passed.load(), 1) << "round " << round;
    }
    EXPECT_EQ(store.Size(), 0u);
}

TEST(CaptchaStore, ConcurrentSettersAndVerifiersKeepEveryAnswer) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    captcha::StoreOptions options;
    // The threshold lies far above the 16000 entries left behind, so no sweep takes part.
    options.sweep_threshold = 1000000;
    captcha::Store store(options);
    std::atomic<int> passed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::string id = std::to_string(t) + ":" + std::to_string(i);
                store.Set(id, std::to_string(i));
                if (store.Verify(id, std::to_string(i), true)) passed.fetch_add(1);
                store.Set(id + "+", "8");  // left behind
            }
        });
    for (auto& th : threads) th.join();
    // Each thread verifies an id that it alone has just set, so all 8 * 2000 = 16000 must pass,
    // and the "+" entries are what remains.
    EXPECT_EQ(passed.load(), kThreads * kPerThread);
    EXPECT_EQ(store.Size(), static_cast<std::size_t>(kThreads * kPerThread));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_TRUE(store.Verify(std::to_string(t) + ":" + std::to_string(i) + "+", "8", true)) << t << ":" << i;
    EXPECT_EQ(store.Size(), 0u);
}

}  // namespace
