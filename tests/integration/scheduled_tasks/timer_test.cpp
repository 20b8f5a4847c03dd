// The named task facility: one scheduler per task name, its options fixed by the first job, parse errors returned while
// the scheduler still starts, and unexpected job failures logged.
#include "utils/timer/timer.h"

#include "initialize/task_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "global/global.h"
#include "support/error_log.h"
#include "platform/log/logger.h"

namespace {

using namespace std::chrono_literals;

// Exercises timer::Timer against the real clock: jobs are added under task names, fire about once
// a second, and report through a Counter that the test thread waits on. FindCron gives the
// scheduler behind a name, so its running state and entries can be read directly. The jobs work on
// locals of the test, so tests with live jobs close the Timer before those locals go. The last
// test uses the process-wide Timer instead of its own.
cron::Options Seconds() {
    cron::Options o;
    o.with_seconds = true;
    return o;
}

using CaptureLogger = testsupport::ErrorLog;

// Counts job runs and lets the test thread wait for a total; mu guards n because hits and waits
// come from different threads.
struct Counter {
    std::mutex mu;
    std::condition_variable cv;
    int n = 0;
    void Hit() {
        std::lock_guard lk(mu);
        ++n;
        cv.notify_all();
    }
    // True as soon as the total since construction reaches k, at once if it already has; false if
    // 20 seconds pass first.
    bool WaitAtLeast(int k) {
        std::unique_lock lk(mu);
        return cv.wait_for(lk, 20s, [&] { return n >= k; });
    }
};

TEST(TaskTimer, OneSchedulerPerNameWithTheOptionsOfItsFirstJob) {
    timer::Timer t{global::LogHolder()};
    Counter hits;
    auto id = t.AddTaskByFunc(
        "seconds", "* * * * * *", [&] { hits.Hit(); }, Seconds());
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_EQ(*id, 1);
    auto c = t.FindCron("seconds");
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->Running());  // started by the add
    EXPECT_TRUE(hits.WaitAtLeast(1));

    // The options of a later add are ignored: the scheduler still reads six fields.
    auto five = t.AddTaskByFunc("seconds", "* * * * *", [] {}, {});
    ASSERT_FALSE(five);
    EXPECT_NE(five.error().message.find("expected exactly 6 fields, found 5"), std::string::npos);
    EXPECT_EQ(t.FindCron("seconds"), c);
    // The rejected add left no entry behind: the one counted here is the job of the first add.
    EXPECT_EQ(c->Entries().size(), 1u);

    EXPECT_EQ(t.FindCron("unknown"), nullptr);
    t.StartTask("unknown");  // absent names are ignored by every operation
    t.StopTask("unknown");
    t.Remove("unknown", 1);
    t.Clear("unknown");
    t.Close();
}

TEST(TaskTimer, AParseErrorStillCreatesAndStartsTheScheduler) {
    timer::Timer t{global::LogHolder()};
    // Without options the scheduler reads five fields, so 61 falls in the minutes field, which
    // ends at 59.
    auto r = t.AddTaskByFunc("bad", "61 * * * *", [] {});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("above maximum (59)"), std::string::npos);
    auto c = t.FindCron("bad");
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->Running());
    EXPECT_TRUE(c->Entries().empty());
}

TEST(TaskTimer, StopStartRemoveClearAndClose) {
    timer::Timer t{global::LogHolder()};
    Counter a, b;
    struct Job : cron::Job {
        Counter* c;
        void Run() override { c->Hit(); }
    };
    auto job = std::make_shared<Job>();
    job->c = &b;
    auto ida = t.AddTaskByFunc(
        "a", "* * * * * *", [&] { a.Hit(); }, Seconds());
    // An "@every" spec has no fields to count, so this add succeeds without Seconds().
    auto idb = t.AddTaskByJob("b", "@every 1s", job);
    ASSERT_TRUE(ida);
    ASSERT_TRUE(idb);
    EXPECT_TRUE(a.WaitAtLeast(1));
    EXPECT_TRUE(b.WaitAtLeast(1));

    t.StopTask("a");
    EXPECT_FALSE(t.FindCron("a")->Running());
    t.StartTask("a");
    EXPECT_TRUE(t.FindCron("a")->Running());

    t.Remove("a", *ida);
    EXPECT_TRUE(t.FindCron("a")->Entries().empty());

    t.Close();  // every scheduler stops, the names stay
    ASSERT_NE(t.FindCron("a"), nullptr);
    ASSERT_NE(t.FindCron("b"), nullptr);
    EXPECT_FALSE(t.FindCron("a")->Running());
    EXPECT_FALSE(t.FindCron("b")->Running());

    // Taken before Clear, since the name can't be looked up afterwards. Close has already stopped
    // this scheduler, so the final check shows that Clear leaves it stopped.
    auto kept = t.FindCron("b");
    t.Clear("b");
    EXPECT_EQ(t.FindCron("b"), nullptr);
    EXPECT_FALSE(kept->Running());
}

TEST(TaskTimer, UnexpectedJobFailuresAreLoggedAndTheJobRunsAgain) {
    auto log = std::make_shared<CaptureLogger>();
    global::SetLog(log);
    timer::Timer t{global::LogHolder()};
    Counter runs;
    ASSERT_TRUE(t.AddTaskByFunc(
        "failing", "* * * * * *",
        [&] {
            // Counted before the throw, so a total of two means that the job ran again after a
            // failure.
            runs.Hit();
            throw std::runtime_error("db no init");
        },
        Seconds()));
    EXPECT_TRUE(log->WaitFor("scheduled task failed task=failing error=db no init"));
    EXPECT_TRUE(runs.WaitAtLeast(2));
    t.Close();
    // The name outlives Close, so the scheduler can still be found here, while runs, which the job
    // captures by reference, is alive.
    t.FindCron("failing")->WaitForRuns();
}

TEST(TaskTimer, TheProcessFacilityExistsAndIsShared) {
    EXPECT_EQ(&timer::TaskTimer(), &timer::TaskTimer());
    EXPECT_EQ(timer::TaskTimer().FindCron("nothing registered here"), nullptr);
}

}  // namespace
