#pragma once
// The named task facility: schedulers by task name, each holding cron jobs. Every operation runs under one lock, so
// operations on the facility are serialised; runs of jobs are not (each starts on a thread of its own).
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/cron/cron.h"
#include "utils/result.h"

namespace runtime {
class Logs;
}

namespace timer {

class Timer {
public:
    // Failed runs are logged to the current logger of `logs`, which outlives the timer.
    explicit Timer(const runtime::Logs& logs) : logs_(logs) {}

    // Creates the task's scheduler with `options` when the name has none yet (the options are ignored when it exists),
    // adds `fn` with `spec` and starts the scheduler. A schedule that cannot be read is the error (no job is added
    // then); the scheduler is created and started even so. A run that throws is logged with the task name unless
    // `options` brings its own on_failure.
    utils::Result<cron::EntryID> AddTaskByFunc(const std::string& task_name, const std::string& spec,
                                               std::function<void()> fn, cron::Options options = {});
    utils::Result<cron::EntryID> AddTaskByJob(const std::string& task_name, const std::string& spec,
                                              std::shared_ptr<cron::Job> job, cron::Options options = {});
    // The task's scheduler, or null when the name has none.
    std::shared_ptr<cron::Cron> FindCron(const std::string& task_name);
    void StartTask(const std::string& task_name);
    // No further runs of the task; runs in progress go on.
    void StopTask(const std::string& task_name);
    void Remove(const std::string& task_name, cron::EntryID id);
    // Stops the task's scheduler and forgets the name.
    void Clear(const std::string& task_name);
    // Stops every scheduler; the names stay.
    void Close();

private:
    cron::Cron& SchedulerLocked(const std::string& task_name, cron::Options options);

    const runtime::Logs& logs_;
    std::map<std::string, std::shared_ptr<cron::Cron>> task_list_;
    std::mutex mu_;
};

}  // namespace timer
