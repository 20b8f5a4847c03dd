/*
 * Checks a set of texts whose entries lapse after a lifetime. Most tests pass the set a time
 * source from ManualClock, so hours go by without waiting and the exact moment of expiry can be
 * probed; the lookup and thread tests use the default clock with a lifetime too long to matter.
 * Size counts stored entries, including lapsed ones not yet swept, while Contains answers by the
 * current time.
 */
#include "platform/cache/expiring_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using cache::ExpiringSet;

// A clock the test moves by hand.
struct ManualClock {
    // Shared through a pointer so that the function given to the set sees later changes; atomic so
    // that reading and advancing may happen on different threads.
    std::shared_ptr<std::atomic<ExpiringSet::Clock::rep>> ticks =
        std::make_shared<std::atomic<ExpiringSet::Clock::rep>>(ExpiringSet::Clock::now().time_since_epoch().count());
    ExpiringSet::Now Now() const {
        // Captures the pointer rather than this, so the returned function stays usable even after
        // the ManualClock is gone.
        auto t = ticks;
        return [t] { return ExpiringSet::Clock::time_point(ExpiringSet::Clock::duration(t->load())); };
    }
    void Advance(std::chrono::nanoseconds d) const {
        *ticks += std::chrono::duration_cast<ExpiringSet::Clock::duration>(d).count();
    }
};

TEST(ExpiringSet, EntriesLapseAfterTheirLifetime) {
    ManualClock clock;
    ExpiringSet set(10s, clock.Now());
    set.Add("default");
    set.Add("short", 2s);
    // A lifetime of zero or less means the entry never lapses; it does not mean that it lapses at
    // once.
    set.Add("forever", 0s);
    set.Add("forever too", -1s);
    const struct {
        std::chrono::nanoseconds at;  // since the adds
        bool dflt, shrt, forever;
    } steps[] = {
        {0s, true, true, true},         {2s - 1ns, true, true, true},
        {2s, true, false, true},  // gone exactly at its expiry
        {10s - 1ns, true, false, true}, {10s, false, false, true},
        {1000h, false, false, true},
    };
    std::chrono::nanoseconds elapsed{0};
    for (const auto& s : steps) {
        // The table holds absolute times, so the clock moves by the difference: from 2s - 1ns to
        // 2s is a single nanosecond.
        clock.Advance(s.at - elapsed);
        elapsed = s.at;
        EXPECT_EQ(set.Contains("default"), s.dflt) << s.at.count();
        EXPECT_EQ(set.Contains("short"), s.shrt) << s.at.count();
        EXPECT_EQ(set.Contains("forever"), s.forever) << s.at.count();
        EXPECT_EQ(set.Contains("forever too"), s.forever) << s.at.count();
    }
}

TEST(ExpiringSet, LookupIsExactOnTheWholeText) {
    ExpiringSet set(1h);
    const std::string token = "eyJhbGciOiJIUzI1NiJ9.eyJJRCI6MX0.c2ln";
    set.Add(token);
    EXPECT_TRUE(set.Contains(token));
    // Near misses: one byte short, one byte long, empty, other letter case, and a trailing NUL,
    // which a C-string comparison would overlook.
    for (const std::string& other :
         {token.substr(0, token.size() - 1), token + "x", std::string(""), "EYJ" + token.substr(3), token + '\0'})
        EXPECT_FALSE(set.Contains(other)) << other;
    EXPECT_TRUE(set.Remove(token));
    EXPECT_FALSE(set.Contains(token));
    // Remove reports whether the text was there, so the second call returns false.
    EXPECT_FALSE(set.Remove(token));
}

TEST(ExpiringSet, AddingAgainRenewsTheLifetime) {
    ManualClock clock;
    ExpiringSet set(10s, clock.Now());
    set.Add("t");
    clock.Advance(8s);
    // Renewed at 8s, the entry now lapses at 18s: still present at 16s, past its first expiry at
    // 10s, and gone at 18s.
    set.Add("t");
    clock.Advance(8s);
    EXPECT_TRUE(set.Contains("t"));
    clock.Advance(2s);
    EXPECT_FALSE(set.Contains("t"));
}

TEST(ExpiringSet, ExpiredEntriesAreDroppedFromMemory) {
    ManualClock clock;
    ExpiringSet set(5s, clock.Now());
    for (int i = 0; i < 200; ++i) set.Add("old-" + std::to_string(i));
    set.Add("kept", 1h);
    EXPECT_EQ(set.Size(), 201u);
    clock.Advance(6s);
    EXPECT_EQ(set.Size(), 201u) << "nothing is swept while nothing asks";
    set.Sweep();
    // At 6s the 200 entries with the 5s default have lapsed; the one with an hour stays.
    EXPECT_EQ(set.Size(), 1u);
    EXPECT_TRUE(set.Contains("kept"));

    // Without an explicit sweep, adding sweeps a shard once its interval (at most the lifetime) has passed: after
    // enough adds every shard has been visited and the expired entries are gone.
    for (int i = 0; i < 200; ++i) set.Add("second-" + std::to_string(i));
    // Now at 12s, the second batch, added at 6s, lapsed at 11s. An add cleans just the shard it
    // lands in, so 400 adds are used to reach them all. What remains is 400 new entries plus
    // "kept", or 401.
    clock.Advance(6s);
    for (int i = 0; i < 400; ++i) set.Add("third-" + std::to_string(i));
    EXPECT_EQ(set.Size(), 401u);
}

TEST(ExpiringSet, ConcurrentAddsAndLookupsSeeEveryAddedText) {
    ExpiringSet set(1h);
    constexpr int kThreads = 8, kPerThread = 2000;
    std::vector<std::thread> threads;
    std::atomic<int> missing{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // The thread number makes the keys unique, so the final size must be 8 * 2000 =
                // 16000.
                const std::string key = std::to_string(t) + ":" + std::to_string(i);
                set.Add(key);
                if (!set.Contains(key)) ++missing;
                // This text is never added, so finding it is an error too and goes into the same
                // count.
                if (set.Contains(key + "?")) ++missing;
            }
        });
    // The threads use the set and the counter by reference, so they must finish before the results
    // are read and the locals go away.
    for (auto& t : threads) t.join();
    EXPECT_EQ(missing.load(), 0);
    EXPECT_EQ(set.Size(), static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace
