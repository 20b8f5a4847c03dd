/*
 * Turns the timer section into scheduled tasks: each job gets a short-lived detached thread that
 * adds it to the shared TaskTimer(), and the scheduler later runs the stored callback. The
 * registration threads are independent, so tasks may be added in any order. Errors returned by the
 * timer or by a run are printed, not handed back to the caller.
 */
#include "initialize/timer.h"

#include <cstdio>
#include <string>
#include <thread>

#include "global/global.h"
#include "platform/log/logger.h"
#include "platform/sql/database.h"
#include "service/customer/user_consumption_service.h"
#include "utils/clear_table.h"
#include "initialize/task_timer.h"
#include "platform/log/stdout_writer.h"

namespace initialize {

namespace {

cron::Options Options(bool with_seconds) {
    cron::Options options;
    options.with_seconds = with_seconds;
    return options;
}

void AddCleanUp(const config::Detail& detail, const std::string& spec, bool with_seconds) {
    const cron::Options options = Options(with_seconds);
    // The entry is copied into the callback, which runs after this function has returned.
    auto clean = [detail] {
        // The primary database is read at each run: it may be replaced after start-up.
        auto db = global::PrimaryDB();
        if (auto r = utils::ClearTable(db.get(), detail.table_name, detail.compare_field, detail.interval); !r)
            logging::StdoutLine(std::string("timer error:") + " " + r.error().message);
    };
    // Every clean-up entry is added under the same task name, so two entries mean two additions to
    // "ClearDB".
    if (auto r = timer::TaskTimer().AddTaskByFunc("ClearDB", spec, clean, options); !r)
        logging::StdoutLine(std::string("add timer error:") + " " + r.error().message);
}

// One metering job, whatever the clean-up entries: each run reports the whole usage to the marketplace, so a
// second job would bill it twice.
void AddMetering(const std::string& spec, bool with_seconds) {
    const cron::Options options = Options(with_seconds);
    auto meter = [] {
        if (auto r = service::customer::UserConsumptionService(global::Facilities()).GetUserConsumptionToWas(); !r)
            logging::StdoutLine(std::string("add timer error:") + " " + r.error().message);
    };
    if (auto r = timer::TaskTimer().AddTaskByFunc("AWS GetUserConsumptionToWas", spec, meter, options); !r)
        logging::StdoutLine(std::string("add timer error:") + " " + r.error().message);
}

// Runs on its own thread: nothing may escape it.
template <class F>
void Register(F add) {
    // An exception leaving a thread's function would end the whole process through std::terminate.
    try {
        add();
    } catch (const std::exception& e) {
        global::Log().Error("timer registration failed", {{"error", e.what()}});
    }
}

template <class F>
void RegisterInBackground(F add) {
    // std::thread throws std::system_error when no thread can be started; that job is then left
    // out and the remaining ones are still tried.
    try {
        std::thread([add = std::move(add)] { Register(add); }).detach();
    } catch (const std::system_error& e) {
        global::Log().Error("cannot start the timer registration", {{"error", e.what()}});
    }
}

}  // namespace

void Timer() {
    auto cfg = global::Config();
    if (!cfg->timer.start) return;
    // Copied out of the configuration because the detached threads can outlive this call. With two
    // detail entries three threads start: two for clean-up and one for metering.
    const std::string spec = cfg->timer.spec;
    const bool with_seconds = cfg->timer.with_seconds;
    for (const auto& detail : cfg->timer.detail)
        RegisterInBackground([detail, spec, with_seconds] { AddCleanUp(detail, spec, with_seconds); });
    RegisterInBackground([spec, with_seconds] { AddMetering(spec, with_seconds); });
}

}  // namespace initialize
