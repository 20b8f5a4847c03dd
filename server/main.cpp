// Process entry: builds the process-wide state in a fixed order, serves HTTP until a stop or graceful restart
// has drained, then closes the database pools.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/configuration.h"
#include "initialize/router.h"
#include "config/loader.h"
#include "core/logger.h"
#include "app/server.h"
#include "global/global.h"
#include "global/translator.h"
#include "initialize/db.h"
#include "initialize/other_init.h"
#include "initialize/table_registry.h"
#include "initialize/timer.h"
#include "initialize/validation_rules.h"
#include "source/register.h"
#include "platform/sql/database.h"
#include "initialize/task_timer.h"
#include "platform/i18n/translator.h"

namespace {

// The watcher thread must end before the process-wide state it reports through is torn down.
void StopWatchingConfig() {
    if (auto loader = global::ConfigLoader()) loader->StopWatching();
}

[[noreturn]] void FailStart(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    StopWatchingConfig();
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--routes") return initialize::PrintRoutes();

    // Registrations that exist before the configuration is read; every registered record's description is
    // built and checked now, not at its first query.
    initialize::RegisterEnsureTables();
    source::RegisterSeedInitializers();
    (void)initialize::ValidationRules();  // built now, at start-up, rather than on first use
    try {
        initialize::DescribeRecords();
    } catch (const std::exception& e) {
        FailStart(e.what());
    }

    app::RefuseUnusableConfiguration(*app::LoadConfiguration(argc, argv));

    if (std::string err = initialize::OtherInit(); !err.empty()) FailStart(err);

    global::SetLog(core::BuildLogger());

    global::SetPrimaryDB(initialize::OpenPrimaryDB());

    initialize::Timer();

    initialize::DBList();

    auto cfg = global::Config();
    global::MessageTranslator().Reset();
    if (auto err = global::MessageTranslator().InitTranslator(cfg->language.language, cfg->language.dir))
        FailStart(*err);

    // A configured primary database that is unreachable now is opened later, in the background: the server
    // serves meanwhile (private routes answer that the database is unavailable) and never falls back to set-up.
    if (std::shared_ptr<sql::Database> primary = global::PrimaryDB())
        initialize::RegisterTables(*primary);
    else if (config::PrimarySectionConfigured(*cfg))
        initialize::KeepOpeningPrimaryDB();
    // Pools closed when serving ends: the tenant database first, then the primary one.
    std::shared_ptr<sql::Database> tenant_tools = global::GetGlobalDBByDBName("varnok_dba_tools_db");
    if (tenant_tools) initialize::RegisterDBListTables(*tenant_tools);

    int status = app::RunWindowsServer();

    initialize::StopOpeningPrimaryDB();
    // No scheduled run may start on pools that are about to close (runs already going finish on their own).
    timer::TaskTimer().Close();

    if (tenant_tools) tenant_tools->Close();
    if (std::shared_ptr<sql::Database> primary = global::PrimaryDB()) primary->Close();
    StopWatchingConfig();
    return status;
}
