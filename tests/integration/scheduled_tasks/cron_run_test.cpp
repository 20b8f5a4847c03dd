// The scheduler running jobs for real on a seconds schedule: runs on their own threads, overlapping runs, failures
// reported without ending anything, stop and removal.
#include "platform/cron/cron.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// These tests run a cron::Cron on real time, with schedules that have a leading seconds field.
// Jobs run on other threads and report to the test through a Signal, whose mutex guards the
// counters and lists both sides use. A typical test adds jobs, starts the scheduler, waits for a
// condition on that data, then calls Stop followed by WaitForRuns before checking final values.
// Stop comes first so that no new run begins while the remaining ones are awaited.
cron::Options Seconds() {
    cron::Options o;
    o.with_seconds = true;
    return o;
}

// Waits for a condition that scheduled runs make true; the deadline only keeps a broken scheduler from hanging the
// suite.
class Signal {
public:
    // The change is made under the mutex, so a waiter cannot test its condition, miss the change
    // and then sleep through the wake-up.
    void Notify(const std::function<void()>& change = {}) {
        std::lock_guard lk(mu_);
        if (change) change();
        cv_.notify_all();
    }
    // The predicate runs with mu_ held, so it may read the shared data directly but must not call
    // back into the same Signal. On timeout the result is the predicate's last value.
    bool WaitFor(const std::function<bool()>& pred, std::chrono::seconds limit = 20s) {
        std::unique_lock lk(mu_);
        return cv_.wait_for(lk, limit, pred);
    }
    std::mutex& mu() { return mu_; }

private:
    std::mutex mu_;
    std::condition_variable cv_;
};

TEST(CronRun, SecondsScheduleFiresEachSecondOffTheCallersThread) {
    Signal sig;
    std::vector<cron::TimePoint> at;
    std::set<std::thread::id> threads;
    cron::Cron c(Seconds());
    const cron::EntryID id = c.AddFunc("* * * * * *", [&] {
        // Read before taking the lock, so waiting for the mutex does not shift the recorded time.
        const auto now = cron::Clock::now();
        sig.Notify([&] {
            at.push_back(now);
            threads.insert(std::this_thread::get_id());
        });
    });
    EXPECT_EQ(id, 1);
    ASSERT_FALSE(c.Running());
    c.Start();
    c.Start();  // a running scheduler stays as it is
    ASSERT_TRUE(sig.WaitFor([&] { return at.size() >= 3; }));
    c.Stop();
    c.WaitForRuns();

    std::lock_guard lk(sig.mu());
    // Each activation falls on a new whole second.
    for (std::size_t i = 1; i < at.size(); ++i)
        EXPECT_GT(std::chrono::floor<std::chrono::seconds>(at[i]), std::chrono::floor<std::chrono::seconds>(at[i - 1]));
    // The calling thread's id is missing from the set, so no run took place on it.
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    auto entries = c.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].prev, cron::TimePoint{});
}

TEST(CronRun, RunsOfOneJobOverlap) {
    Signal sig;
    int running = 0, most = 0;
    bool release = false;
    cron::Cron c(Seconds());
    c.AddFunc("* * * * * *", [&] {
        // Counting up and updating the peak form one locked step, so `most` is the true maximum of
        // simultaneous runs.
        sig.Notify([&] { most = std::max(most, ++running); });
        // Waiting releases the mutex, which lets the next run get into Notify. The 60s limit
        // outlasts the test's own 20s wait, so a run does not give up early and hide the overlap.
        sig.WaitFor([&] { return release; }, 60s);
        sig.Notify([&] { --running; });
    });
    c.Start();
    // The first run is still blocked when the next second starts the second one.
    EXPECT_TRUE(sig.WaitFor([&] { return most >= 2; }));
    EXPECT_GE(c.RunsInProgress(), 2u);
    c.Stop();
    // Must come before WaitForRuns, which would otherwise sit until the blocked runs reach their
    // 60s limit.
    sig.Notify([&] { release = true; });
    c.WaitForRuns();
    EXPECT_EQ(c.RunsInProgress(), 0u);
}

TEST(CronRun, FailingRunsAreReportedAndTheJobRunsAgain) {
    Signal sig;
    std::vector<std::pair<cron::EntryID, std::string>> failures;
    cron::Options o;
    o.with_seconds = true;
    o.on_failure = [&](cron::EntryID id, const std::string& text) {
        sig.Notify([&] { failures.emplace_back(id, text); });
    };
    cron::Cron c(o);
    const auto a = c.AddFunc("* * * * * *", [] { throw std::runtime_error("db no init"); });
    // An int is not a std::exception and carries no text, so the report falls back to "unknown
    // exception".
    const auto b = c.AddFunc("* * * * * *", [] { throw 42; });
    c.Start();
    ASSERT_TRUE(sig.WaitFor([&] {
        int na = 0, nb = 0;
        for (const auto& f : failures) (f.first == a ? na : nb)++;
        // Two failures from each job show that a throwing run does not take its job off the
        // schedule.
        return na >= 2 && nb >= 2;
    }));
    c.Stop();
    c.WaitForRuns();
    std::lock_guard lk(sig.mu());
    for (const auto& [id, text] : failures) EXPECT_EQ(text, id == a ? "db no init" : "unknown exception") << id;
    (void)b;
}

// `sig` must be set before the scheduler starts, since Run uses it unchecked; `runs` changes only
// under that Signal's mutex.
struct CountingJob : cron::Job {
    Signal* sig;
    int runs = 0;
    void Run() override {
        sig->Notify([&] { ++runs; });
    }
};

TEST(CronRun, JobObjectsRemovalAndStop) {
    Signal sig;
    auto job = std::make_shared<CountingJob>();
    job->sig = &sig;
    // Atomic because its job increments it without going through the Signal.
    std::atomic<int> other{0};
    cron::Cron c(Seconds());
    const auto kept = c.AddJob("*/1 * * * * *", job);
    const auto removed = c.AddFunc("* * * * * *", [&] { ++other; });
    EXPECT_NE(kept, removed);
    c.Remove(removed);
    c.Remove(999);  // unknown ids are ignored
    c.Start();
    ASSERT_TRUE(sig.WaitFor([&] { return job->runs >= 2; }));
    c.Stop();
    c.WaitForRuns();
    EXPECT_EQ(other.load(), 0);
    ASSERT_EQ(c.Entries().size(), 1u);
    EXPECT_EQ(c.Entries()[0].id, kept);

    // Stopped: nothing runs any more, although every second is an activation.
    int before;
    {
        std::lock_guard lk(sig.mu());
        before = job->runs;
    }
    // 2.5 seconds cross at least two whole-second boundaries, so a scheduler still at work would
    // have raised the count.
    std::this_thread::sleep_for(2500ms);
    {
        std::lock_guard lk(sig.mu());
        EXPECT_EQ(job->runs, before);
    }
    // And it can start again.
    c.Start();
    EXPECT_TRUE(sig.WaitFor([&] { return job->runs > before; }));
}

TEST(CronRun, JobsAddedWhileRunningAreScheduled) {
    Signal sig;
    int runs = 0;
    // Declared after `sig` and `runs`, so it is destroyed before the data its job refers to.
    cron::Cron c(Seconds());
    c.Start();
    c.AddFunc("* * * * * *", [&] { sig.Notify([&] { ++runs; }); });
    EXPECT_TRUE(sig.WaitFor([&] { return runs >= 1; }));
}

TEST(CronRun, AScheduleThatCannotBeReadAddsNothing) {
    cron::Cron c(Seconds());
    EXPECT_THROW(c.AddFunc("* * * * *", [] {}), cron::ParseError);
    EXPECT_TRUE(c.Entries().empty());
    cron::Cron five;
    EXPECT_THROW(five.AddFunc("* * * * * *", [] {}), cron::ParseError);
    // "@every" needs no fields, so it suits the five-field parser too; id 1 shows that the refused
    // schedule used up no id.
    EXPECT_EQ(five.AddFunc("@every 1h", [] {}), 1);
}

}  // namespace
