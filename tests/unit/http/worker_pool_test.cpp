#include "platform/http/internal/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Waits for `done` without hanging the suite when a task was lost; the limit is generous, not a timing check.
template <class Pred>
bool WaitFor(Pred done) {
    for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(10ms);
    return done();
}

// Tasks posted from several threads at once, some while every worker sleeps, some while one looks for work, some
// while all are busy: each runs exactly once.
TEST(WorkerPool, EveryTaskRunsOnceWhateverTheWorkersAreDoing) {
    constexpr int kPosters = 4;
    constexpr int kTasks = 20000;
    http::WorkerPool pool;
    pool.Start(3);
    std::vector<std::atomic<int>> runs(kPosters * kTasks);
    std::atomic<int> total{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kTasks; ++i) {
                const int id = p * kTasks + i;
                ASSERT_TRUE(pool.Post([&, id] {
                    if (id % 1000 == 0) std::this_thread::sleep_for(1ms);  // a worker busy for a while
                    ++runs[id];
                    ++total;
                }));
                if (i % 500 == 0) std::this_thread::sleep_for(2ms);  // long enough for the workers to fall asleep
            }
        });
    }
    for (auto& t : posters) t.join();
    EXPECT_TRUE(WaitFor([&] { return total.load() == kPosters * kTasks; })) << total.load() << " tasks ran";
    pool.Stop();
    int wrong = 0;
    for (const auto& r : runs) wrong += r.load() != 1;
    EXPECT_EQ(wrong, 0);
}

// With every thread busy, tasks wait in the queue up to its bound; past it Post refuses. Stop runs what waits.
TEST(WorkerPool, QueueIsBoundedAndStopRunsWhatWaits) {
    http::WorkerPool pool;
    pool.Start(1, 2);
    std::mutex mu;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> holding{false};
    std::atomic<int> ran{0};
    ASSERT_TRUE(pool.Post([&] {
        holding = true;
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return release; });
        ++ran;
    }));
    ASSERT_TRUE(WaitFor([&] { return holding.load(); }));
    EXPECT_TRUE(pool.Post([&] { ++ran; }));
    EXPECT_TRUE(pool.Post([&] { ++ran; }));
    EXPECT_FALSE(pool.Post([&] { ran += 100; })) << "a third waiting task passed the bound of two";
    {
        std::lock_guard lock(mu);
        release = true;
    }
    cv.notify_all();
    pool.Stop();
    EXPECT_EQ(ran.load(), 3);
}

}  // namespace
