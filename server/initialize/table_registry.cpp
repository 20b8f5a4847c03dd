#include "initialize/table_registry.h"

#include <functional>
#include <string>
#include <vector>

#include "model/customer/play_log.h"
#include "model/customer/role_assign.h"
#include "model/customer/user_consumption.h"
#include "model/customer/user_schema.h"
#include "model/customer/user_token.h"
#include "model/customer/varnok_email.h"
#include "model/customer/varnok_user.h"
#include "model/system/sys_api.h"
#include "model/system/sys_jwt_blacklist.h"
#include "model/user/role_privilege.h"
#include "platform/policy/sql_adapter.h"
#include "platform/sql/database.h"
#include "platform/sql/migrator.h"
#include "service/system/casbin_service.h"
#include "service/system/init_registry.h"

namespace initialize {

namespace {

// One record of a database: how to build its description, how to migrate it and whether its table exists.
struct TableEntry {
    std::function<void()> describe;
    std::function<void(sql::Executor&)> migrate;
    std::function<bool(sql::Executor&)> exists;
};

template <class T>
TableEntry Entry() {
    return {[] { record::Info<T>(); }, [](sql::Executor& db) { sql::AutoMigrate<T>(db); },
            [](sql::Executor& db) { return sql::HasTable<T>(db); }};
}

// The access rules' table is laid out by the policy store itself (which also creates it when the engine starts).
TableEntry RuleTable() {
    using service::system::CasbinService;
    return {[] {}, [](sql::Executor& db) { policy::SqlAdapter::EnsureTable(db, CasbinService::kRuleTable); },
            [](sql::Executor& db) { return sql::HasTable(db, CasbinService::kRuleTable); }};
}

// The console's tables, in the order the initialisation flow creates them. Records join this list as their
// modules are built.
const std::vector<TableEntry>& ConsoleTables() {
    static const std::vector<TableEntry> tables = {
        Entry<model::system::JwtBlacklist>(),
        RuleTable(),
        Entry<model::system::SysApi>(),
    };
    return tables;
}

// The tenant administration database's records, in migration order. user_consumption is created here too,
// although its rows are always read from the metadata database.
const std::vector<TableEntry>& TenantTables() {
    static const std::vector<TableEntry> tables = {
        Entry<model::customer::VarnokUser>(),  Entry<model::customer::RoleAssign>(),
        Entry<model::customer::VarnokEmail>(), Entry<model::customer::UserToken>(),
        Entry<model::customer::UserSchema>(),  Entry<model::customer::UserConsumption>(),
        Entry<model::customer::PlayLog>(),     Entry<model::user::RolePrivilege>(),
    };
    return tables;
}

std::shared_ptr<sql::Database> DbOf(const service::system::InitContext& ctx) {
    auto it = ctx.find("db");
    if (it == ctx.end()) return nullptr;
    auto* db = std::any_cast<std::shared_ptr<sql::Database>>(&it->second);
    return db ? *db : nullptr;
}

class EnsureTables final : public service::system::SubInitializer {
public:
    std::string InitializerName() const override { return "ensure_tables_created"; }

    service::system::InitContext MigrateTable(service::system::InitContext ctx) override {
        auto db = DbOf(ctx);
        if (!db) throw service::system::InitError("missing db in context");
        for (const auto& t : ConsoleTables()) {
            try {
                t.migrate(*db);
            } catch (const std::exception&) {
                // Each table is tried on its own; a failure does not stop the others.
            }
        }
        return ctx;
    }

    bool TableCreated(const service::system::InitContext& ctx) override {
        auto db = DbOf(ctx);
        if (!db) return false;
        for (const auto& t : ConsoleTables())
            if (!t.exists(*db)) return false;
        return true;
    }

    service::system::InitContext InitializeData(service::system::InitContext ctx) override { return ctx; }
    bool DataInserted(const service::system::InitContext&) override { return true; }
};

}  // namespace

void DescribeRecords() {
    for (const auto* tables : {&ConsoleTables(), &TenantTables()})
        for (const auto& t : *tables) t.describe();
}

void MigrateTenantTables(sql::Database& db) {
    for (const auto& t : TenantTables()) t.migrate(db);
}

void RegisterEnsureTables() { service::system::RegisterInit(99999, std::make_shared<EnsureTables>()); }

}  // namespace initialize
