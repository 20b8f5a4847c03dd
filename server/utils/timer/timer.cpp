/*
 * Keeps one cron scheduler per task name and passes each named call on to it. The two add methods
 * find or create the scheduler, add the job and then start it; the other methods never create one,
 * and an unknown name leaves them without effect. The public methods take mu_, which guards the
 * map.
 */
#include "utils/timer/timer.h"

#include <utility>

#include "platform/log/logger.h"
#include "runtime/logs.h"

namespace timer {

// The caller must hold mu_, also while it uses the returned reference, because Clear may drop the
// scheduler once the lock is free.
cron::Cron& Timer::SchedulerLocked(const std::string& task_name, cron::Options options) {
    auto& slot = task_list_[task_name];
    if (!slot) {
        if (!options.on_failure) {
            // A job that fails unexpectedly (a missing database, an exception from a service) is logged and runs again
            // at its next time.
            options.on_failure = [task_name, &logs = logs_](cron::EntryID id, const std::string& error) {
                // The logger is asked for at each failure, so one that was replaced after the task
                // was added is not used.
                logs.Current().Error("scheduled task failed",
                                    {{"task", task_name}, {"entry", static_cast<std::int64_t>(id)}, {"error", error}});
            };
        }
        slot = std::make_shared<cron::Cron>(std::move(options));
    }
    return *slot;
}

utils::Result<cron::EntryID> Timer::AddTaskByFunc(const std::string& task_name, const std::string& spec,
                                                  std::function<void()> fn, cron::Options options) {
    std::lock_guard lock(mu_);
    cron::Cron& c = SchedulerLocked(task_name, std::move(options));
    // A Result has no empty state, so it starts as a failure that either branch below overwrites.
    utils::Result<cron::EntryID> out = utils::Failure({});
    try {
        out = c.AddFunc(spec, std::move(fn));
    } catch (const cron::ParseError& e) {
        out = utils::Failure(e.what());
    }
    c.Start();
    return out;
}

utils::Result<cron::EntryID> Timer::AddTaskByJob(const std::string& task_name, const std::string& spec,
                                                 std::shared_ptr<cron::Job> job, cron::Options options) {
    std::lock_guard lock(mu_);
    cron::Cron& c = SchedulerLocked(task_name, std::move(options));
    utils::Result<cron::EntryID> out = utils::Failure({});
    try {
        out = c.AddJob(spec, std::move(job));
    } catch (const cron::ParseError& e) {
        out = utils::Failure(e.what());
    }
    c.Start();
    return out;
}

std::shared_ptr<cron::Cron> Timer::FindCron(const std::string& task_name) {
    std::lock_guard lock(mu_);
    auto it = task_list_.find(task_name);
    // The shared pointer keeps the scheduler alive for its holder even after Clear has dropped the
    // name.
    return it == task_list_.end() ? nullptr : it->second;
}

void Timer::StartTask(const std::string& task_name) {
    std::lock_guard lock(mu_);
    if (auto it = task_list_.find(task_name); it != task_list_.end()) it->second->Start();
}

void Timer::StopTask(const std::string& task_name) {
    std::lock_guard lock(mu_);
    if (auto it = task_list_.find(task_name); it != task_list_.end()) it->second->Stop();
}

void Timer::Remove(const std::string& task_name, cron::EntryID id) {
    std::lock_guard lock(mu_);
    if (auto it = task_list_.find(task_name); it != task_list_.end()) it->second->Remove(id);
}

void Timer::Clear(const std::string& task_name) {
    std::lock_guard lock(mu_);
    if (auto it = task_list_.find(task_name); it != task_list_.end()) {
        // Stopped before it is erased, since a holder of FindCron's pointer could otherwise keep
        // it running. The next add under this name builds a new scheduler with its own options.
        it->second->Stop();
        task_list_.erase(it);
    }
}

void Timer::Close() {
    std::lock_guard lock(mu_);
    for (auto& [name, c] : task_list_) c->Stop();
}

}  // namespace timer
