// Process entry: builds the process-wide state in a fixed order, serves HTTP until a stop or graceful restart
// has drained, then closes the database pools.
#include <cstdio>
#include <memory>

#include "core/config_loader.h"
#include "core/logger.h"
#include "core/server.h"
#include "global/global.h"
#include "global/translator.h"
#include "initialize/db.h"
#include "initialize/other_init.h"
#include "initialize/table_registry.h"
#include "platform/sql/database.h"
#include "utils/translate/translator.h"

int main(int argc, char** argv) {
    // Registrations that exist before the configuration is read.
    initialize::RegisterEnsureTables();

    core::LoadConfiguration(argc, argv);

    if (std::string err = initialize::OtherInit(); !err.empty()) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }

    global::SetLog(core::BuildLogger());

    global::SetPrimaryDB(initialize::OpenPrimaryDB());

    initialize::DBList();

    auto cfg = global::Config();
    global::MessageTranslator().Reset();
    if (auto err = global::MessageTranslator().InitTranslator(cfg->language.language, cfg->language.dir)) {
        std::fprintf(stderr, "%s\n", err->c_str());
        return 1;
    }

    // Pools closed when serving ends: the tenant database first, then the primary one.
    std::shared_ptr<sql::Database> primary = global::PrimaryDB();
    if (primary) initialize::RegisterTables(*primary);
    std::shared_ptr<sql::Database> tenant_tools = global::GetGlobalDBByDBName("varnok_dba_tools_db");
    if (tenant_tools) initialize::RegisterDBListTables(*tenant_tools);

    int status = core::RunWindowsServer();

    if (tenant_tools) tenant_tools->Close();
    if (primary) primary->Close();
    return status;
}
