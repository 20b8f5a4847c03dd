#pragma once
// The first-run set-up: creates the primary database on a MySQL or PostgreSQL server, installs it as the process's
// primary handle, runs the registered initializers (tables, then seed rows) and writes the settings back to the
// configuration file so that the next start connects directly.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/system/request/sys_init.h"
#include "service/system/init_registry.h"
#include "utils/result.h"

namespace runtime {
class Facilities;
}
namespace service {
class Lock;
struct Stores;
}

namespace service::system {

class CasbinService;

// What differs between the two database servers.
class TypedDBInitHandler {
public:
    TypedDBInitHandler(const runtime::Facilities& env, const service::Stores& stores) : env_(env), stores_(stores) {}
    virtual ~TypedDBInitHandler() = default;
    // Creates the database (if missing on MySQL; PostgreSQL refuses an existing one) and connects: the context
    // gains "config" (the configuration section) and "db" (the handle). "db type mismatch" when "dbtype" is not
    // this handler's type.
    virtual utils::Result<InitContext> EnsureDB(InitContext ctx, model::system::request::InitDB conf) = 0;
    // Stores "config" into the running configuration and writes the file, with a new token signing key.
    virtual utils::Result<void> WriteConfig(const InitContext& ctx) = 0;
    // Runs MigrateTable of each initializer whose tables are missing, stopping at the first error.
    utils::Result<InitContext> InitTables(InitContext ctx, const std::vector<OrderedInitializer>& inits);
    // Runs InitializeData of each initializer whose data is missing, printing one progress line per step.
    utils::Result<InitContext> InitData(InitContext ctx, const std::vector<OrderedInitializer>& inits);

protected:
    virtual const char* Type() const = 0;  // "mysql" or "pgsql"

    const runtime::Facilities& env_;
    const service::Stores& stores_;
};

class MysqlInitHandler final : public TypedDBInitHandler {
public:
    using TypedDBInitHandler::TypedDBInitHandler;
    utils::Result<InitContext> EnsureDB(InitContext ctx, model::system::request::InitDB conf) override;
    utils::Result<void> WriteConfig(const InitContext& ctx) override;

protected:
    const char* Type() const override { return "mysql"; }
};

class PgsqlInitHandler final : public TypedDBInitHandler {
public:
    using TypedDBInitHandler::TypedDBInitHandler;
    utils::Result<InitContext> EnsureDB(InitContext ctx, model::system::request::InitDB conf) override;
    utils::Result<void> WriteConfig(const InitContext& ctx) override;

protected:
    const char* Type() const override { return "pgsql"; }
};

class InitDBService {
public:
    InitDBService(const runtime::Facilities& env, const service::Stores& stores, CasbinService& casbin)
        : env_(env), stores_(stores), casbin_(casbin) {}

    // The whole flow, with seed texts in `language`. Fails with "无可用初始化过程，请检查初始化是否已执行完成" once the
    // registry is empty (a finished set-up). The caller holds Lock().
    utils::Result<void> InitDB(model::system::request::InitDB conf, const std::string& language);

    // Held across "is there a primary database?" and the flow, so a second set-up request waits for the first and
    // then sees its result.
    std::unique_lock<service::Lock> Lock();

private:
    const runtime::Facilities& env_;
    const service::Stores& stores_;
    CasbinService& casbin_;
};

}  // namespace service::system
