#include "initialize/timer.h"

#include <cstdio>
#include <string>
#include <thread>

#include "global/global.h"
#include "platform/log/logger.h"
#include "platform/sql/database.h"
#include "service/customer/user_consumption_service.h"
#include "utils/clear_table.h"
#include "utils/timer/timer.h"
#include "platform/log/stdout_writer.h"

namespace initialize {

namespace {

void AddJobs(const config::Detail& detail, const std::string& spec, bool with_seconds) {
    cron::Options options;
    options.with_seconds = with_seconds;

    auto clean = [detail] {
        // The primary database is read at each run: it may be replaced after start-up.
        auto db = global::PrimaryDB();
        if (auto r = utils::ClearTable(db.get(), detail.table_name, detail.compare_field, detail.interval); !r)
            logging::StdoutLine(std::string("timer error:") + " " + r.error().message);
    };
    if (auto r = timer::TaskTimer().AddTaskByFunc("ClearDB", spec, clean, options); !r)
        logging::StdoutLine(std::string("add timer error:") + " " + r.error().message);

    auto meter = [] {
        if (auto r = service::customer::UserConsumptionService().GetUserConsumptionToWas(); !r)
            logging::StdoutLine(std::string("add timer error:") + " " + r.error().message);
    };
    if (auto r = timer::TaskTimer().AddTaskByFunc("AWS GetUserConsumptionToWas", spec, meter, options); !r)
        logging::StdoutLine(std::string("add timer error:") + " " + r.error().message);
}

// Runs on its own thread: nothing may escape it.
void Register(config::Detail detail, std::string spec, bool with_seconds) {
    try {
        AddJobs(detail, spec, with_seconds);
    } catch (const std::exception& e) {
        global::Log().Error("timer registration failed", {{"error", e.what()}});
    }
}

}  // namespace

void Timer() {
    auto cfg = global::Config();
    if (!cfg->timer.start) return;
    for (const auto& detail : cfg->timer.detail) {
        try {
            std::thread(Register, detail, cfg->timer.spec, cfg->timer.with_seconds).detach();
        } catch (const std::system_error& e) {
            global::Log().Error("cannot start the timer registration", {{"error", e.what()}});
        }
    }
}

}  // namespace initialize
