#pragma once
// A cron scheduler: jobs with schedules (schedule.h), run by one background thread that sleeps until the next
// activation. Each run starts on a thread of its own, so a slow run never delays others and runs of one job may
// overlap. A run that throws is reported through Options::on_failure and never ends the process.
//
//   cron::Options options;
//   options.with_seconds = true;
//   cron::Cron c(options);
//   cron::EntryID id = c.AddFunc("*/5 * * * * *", [] { ... });   // throws cron::ParseError
//   c.Start();
//
// Thread-safe: every operation may be called from any thread, including from inside a running job.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cron/schedule.h"

namespace cron {

using EntryID = int;

class Job {
public:
    virtual ~Job() = default;
    virtual void Run() = 0;
};

struct Options {
    bool with_seconds = false;  // six-field schedules, seconds first
    // Called on the run's thread with the entry and the failure text when a run throws (or its thread cannot be
    // started). Unset: the text goes to standard error.
    std::function<void(EntryID, const std::string&)> on_failure;
};

struct Entry {
    EntryID id = 0;
    TimePoint next{};  // next activation; TimePoint{} before Start,
                       // TimePoint::max() when there is none
    TimePoint prev{};  // last activation; TimePoint{} before the first
};

class Cron {
public:
    explicit Cron(Options options = {});
    // Stops the scheduler; runs in progress finish on their own threads.
    ~Cron();
    Cron(const Cron&) = delete;
    Cron& operator=(const Cron&) = delete;

    bool with_seconds() const;

    // Adds a job; ids count up from 1 and are never reused. Throws ParseError (nothing is added then).
    EntryID AddFunc(std::string_view spec, std::function<void()> fn);
    EntryID AddJob(std::string_view spec, std::shared_ptr<Job> job);
    EntryID Add(std::shared_ptr<const Schedule> schedule, std::function<void()> fn);
    // Removes an entry; unknown ids are ignored. A run already started goes on.
    void Remove(EntryID id);
    std::vector<Entry> Entries() const;

    // Starts the background thread (nothing when running). Next activations count from now.
    void Start();
    // No further runs; runs in progress go on. Start may follow.
    void Stop();
    bool Running() const;

    // Runs started and not yet finished.
    std::size_t RunsInProgress() const;
    // Blocks until no run is in progress.
    void WaitForRuns() const;

private:
    struct State;
    std::shared_ptr<State> st_;
};

}  // namespace cron
