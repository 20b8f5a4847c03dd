/*
 * Sets up a new database: creates it on a MySQL or PostgreSQL server, builds the tables, fills in
 * the initial data and saves the configuration. InitDBService::InitDB picks the handler for the
 * requested type and runs EnsureDB, InitTables, InitData and WriteConfig in that order, ending at
 * the first failure. The steps share an InitContext that carries the type, the configuration
 * section and the database handle from one to the next. Each handler has its own EnsureDB and
 * WriteConfig, built on common templates, while tables and data are handled alike for both.
 */
#include "service/system/sys_initdb.h"

#include <unistd.h>

#include <any>
#include <exception>
#include <filesystem>
#include <string>

#include "config/loader.h"
#include "config/server.h"
#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "service/lock.h"
#include "service/stores.h"
#include "platform/log/stdout_writer.h"
#include "platform/sql/database.h"
#include "platform/sql/naming.h"
#include "service/system/casbin_service.h"
#include "utils/random.h"

namespace service::system {

using model::system::request::InitDB;

namespace {

constexpr const char* kRegistryEmpty = "无可用初始化过程，请检查初始化是否已执行完成";

// The pointer form of any_cast gives null instead of throwing. A missing entry and one of another
// type both yield an empty string, which neither handler accepts.
std::string DbType(const InitContext& ctx) {
    auto it = ctx.find("dbtype");
    if (it == ctx.end()) return {};
    const auto* type = std::any_cast<std::string>(&it->second);
    return type ? *type : std::string();
}

// Progress lines of the seed step go to standard output with the server's other console lines (blue on a
// terminal).
void Progress(const std::string& line) {
    // Tested once, at the first line. Output sent to a file or a pipe stays free of escape codes.
    static const bool colour = isatty(STDOUT_FILENO) == 1;
    logging::Stdout(colour ? "\x1b[34m" + line + "\x1b[0m" : line);
}

sql::Options PoolOf(const config::GeneralDB& section) {
    sql::Options options;
    options.pool.max_idle = static_cast<int>(section.max_idle_conns);
    options.pool.max_open = static_cast<int>(section.max_open_conns);
    return options;
}

// Runs one statement on a short-lived connection to the server (not to the new database); closing is part of it.
void RunOnServer(sql::Dialect dialect, const std::string& address, const std::string& statement) {
    // One connection is enough, as the two statements run one after the other.
    sql::Options options;
    options.pool.max_idle = 1;
    options.pool.max_open = 1;
    auto server = sql::Database::Open(dialect, address, std::move(options));
    // Shows that the server answers before the statement that changes something is sent.
    server->Exec("SELECT 1");
    server->Exec(statement);
    server->Close();
}

// The code generator works on the tree around the deployable folder.
void SetAutocodeRoot(const service::Stores& stores_) {
    std::error_code ec;
    // From "/srv/app/server" the path "/srv/app/server/.." normalises to "/srv/app/", and the
    // trailing slash is then dropped. The size test keeps a bare "/" intact.
    std::string root = std::filesystem::absolute("..", ec).lexically_normal().string();
    if (!root.empty() && root.size() > 1 && root.back() == '/') root.pop_back();
    stores_.edit_config([&](config::Server& s) { s.autocode.root = root; });
}

// Characters that would end the address part of a MySQL address or start its options: request text must not
// reshape the address the driver parses.
bool ReshapesMysqlAddress(const InitDB& conf) {
    // The address has the form user:password@tcp(host:port)/name?options. A port of "3306)/x"
    // would close the bracket early and bring in another database name. A colon in the user name
    // would move its remainder into the password. The password itself may hold "@" and ":"; only
    // the sequences that open a new address part are refused.
    auto has_any = [](const std::string& s, const char* set) { return s.find_first_of(set) != std::string::npos; };
    return has_any(conf.Host, "()/@?&") || has_any(conf.Port, "()/@?&:") || has_any(conf.DBName, "/?") ||
           conf.UserName.find(':') != std::string::npos || conf.Password.find("@tcp(") != std::string::npos ||
           conf.Password.find("@unix(") != std::string::npos;
}

// Creates the database with `create` on the server at `server_address` (not in the new database), opens the new
// database at `address`, and hands the section and the handle on in the context.
template <class Section>
utils::Result<InitContext> CreateAndConnect(InitContext ctx, const Section& section, sql::Dialect dialect,
                                            const std::string& server_address, const std::string& create,
                                            const std::string& address, sql::Options options,
                                            const service::Stores& stores) {
    std::shared_ptr<sql::Database> db;
    try {
        RunOnServer(dialect, server_address, create);
        db = sql::Database::Open(dialect, address, std::move(options));
        // Makes sure the new database itself answers, so that a wrong address fails here and not
        // while the tables are built.
        db->Exec("SELECT 1");
    } catch (const std::exception& e) {
        return utils::Failure(e.what());
    }
    // Reached only once the connection works; a failed attempt leaves the configured root as it
    // was.
    SetAutocodeRoot(stores);
    // Stored as exactly the Section type, which WriteSection later asks for by the same type.
    ctx["config"] = section;
    ctx["db"] = db;
    return ctx;
}

// `member` selects the part of the server configuration to replace, so one body serves both
// database types. A context without a matching "config" entry is refused before anything is
// changed.
template <class Section>
utils::Result<void> WriteSection(const runtime::Facilities& env_, const service::Stores& stores_, const InitContext& ctx,
                                 const char* type, const char* invalid, Section config::Server::*member) {
    auto it = ctx.find("config");
    const Section* section = it == ctx.end() ? nullptr : std::any_cast<Section>(&it->second);
    if (!section) return utils::Failure(invalid);
    // Each successful set-up gets a fresh key; tokens signed with the previous one do not verify
    // against it.
    const std::string signing_key = utils::NewUuid();
    stores_.edit_config([&](config::Server& s) {
        s.system.db_type = type;
        s.*member = *section;
        s.jwt.signing_key = signing_key;
    });
    // WriteServer is given the whole current configuration, so it has to come after the edit above
    // to include the new values.
    auto loader = stores_.config_file();
    if (!loader) return utils::Failure("no configuration file is loaded");
    if (auto err = loader->WriteServer(*env_.Config())) return utils::Failure(*err);
    return {};
}

}  // namespace

// Runs the initializers in the order given. Those whose table exists are skipped, so a set-up that
// broke off can be repeated. The context is moved into each initializer and replaced by what it
// returns, which lets later ones see what earlier ones added.
utils::Result<InitContext> TypedDBInitHandler::InitTables(InitContext ctx,
                                                          const std::vector<OrderedInitializer>& inits) {
    for (const auto& entry : inits) {
        auto& init = *entry.initializer;
        if (init.TableCreated(ctx)) continue;
        try {
            ctx = init.MigrateTable(std::move(ctx));
        } catch (const std::exception& e) {
            return utils::Failure(e.what());
        }
    }
    return ctx;
}

utils::Result<InitContext> TypedDBInitHandler::InitData(InitContext ctx, const std::vector<OrderedInitializer>& inits) {
    const std::string type = Type();
    for (const auto& entry : inits) {
        auto& init = *entry.initializer;
        const std::string name = init.InitializerName();
        // As with the tables, data already present is skipped, so a repeated run goes on with what
        // is still to be filled.
        if (init.DataInserted(ctx)) {
            Progress("\n[" + type + "] --> " + name + " 的初始数据已存在!\n");
            continue;
        }
        try {
            ctx = init.InitializeData(std::move(ctx));
        } catch (const std::exception& e) {
            Progress("\n[" + type + "] --> " + name + " 初始数据失败! \nerr: " + e.what() + "\n");
            return utils::Failure(e.what());
        }
        Progress("\n[" + type + "] --> " + name + " 初始数据成功!\n");
    }
    Progress("\n[" + type + "] --> 初始数据成功!\n");
    return ctx;
}

utils::Result<InitContext> MysqlInitHandler::EnsureDB(InitContext ctx, InitDB conf) {
    if (DbType(ctx) != "mysql") return utils::Failure("db type mismatch");
    config::Mysql section = conf.ToMysqlConfig();
    // Without a database name nothing is created, and the context goes back without the "config"
    // and "db" entries that CreateAndConnect would have set.
    if (section.db_name.empty()) return ctx;
    if (ReshapesMysqlAddress(conf))
        return utils::Failure(
            "the host, port, user name, password or database name holds a character the "
            "MySQL address cannot carry");
    const std::string server_address = conf.MysqlEmptyDsn();
    sql::Options options = PoolOf(section);
    options.default_string_size = 191;
    // IF NOT EXISTS accepts a database that is already there. The name is quoted as an identifier
    // because a statement cannot take it as a bound value.
    return CreateAndConnect(std::move(ctx), section, sql::Dialect::MySQL, server_address,
                            "CREATE DATABASE IF NOT EXISTS " + sql::QuoteIdent(sql::Dialect::MySQL, section.db_name) +
                                " DEFAULT CHARACTER SET utf8mb4 DEFAULT COLLATE utf8mb4_general_ci",
                            section.Dsn(), std::move(options), stores_);
}

utils::Result<void> MysqlInitHandler::WriteConfig(const InitContext& ctx) {
    return WriteSection<config::Mysql>(env_, stores_, ctx, "mysql", "mysql config invalid", &config::Server::mysql);
}

utils::Result<InitContext> PgsqlInitHandler::EnsureDB(InitContext ctx, InitDB conf) {
    if (DbType(ctx) != "pgsql") return utils::Failure("db type mismatch");
    config::Pgsql section = conf.ToPgsqlConfig();
    if (section.db_name.empty()) return ctx;
    const std::string server_address = conf.PgsqlEmptyDsn();  // fills an empty host and port in `conf`
    // PostgreSQL has no IF NOT EXISTS for CREATE DATABASE, so an existing database makes this step
    // fail. PgsqlDbDsn reads the `conf` completed above, so both addresses use the same host and
    // port.
    return CreateAndConnect(std::move(ctx), section, sql::Dialect::Postgres, server_address,
                            "CREATE DATABASE " + sql::QuoteIdent(sql::Dialect::Postgres, section.db_name),
                            conf.PgsqlDbDsn(), PoolOf(section), stores_);
}

utils::Result<void> PgsqlInitHandler::WriteConfig(const InitContext& ctx) {
    return WriteSection<config::Pgsql>(env_, stores_, ctx, "pgsql", "postgresql config invalid", &config::Server::pgsql);
}

// Hands the set-up lock to the caller, who holds it for as long as the returned object lives.
// InitDB does not take it itself.
std::unique_lock<service::Lock> InitDBService::Lock() { return std::unique_lock<service::Lock>(stores_.setup_lock); }

utils::Result<void> InitDBService::InitDB(model::system::request::InitDB conf, const std::string& language) {
    std::vector<OrderedInitializer> inits = SortedInitializers();
    if (inits.empty()) return utils::Failure(kRegistryEmpty);

    InitContext ctx;
    ctx[kInitLanguageKey] = language;
    // Stored as a pointer to const Facilities, and any_cast has to name exactly that type to read
    // it back.
    ctx[kInitEnvKey] = &env_;
    std::unique_ptr<TypedDBInitHandler> handler;
    // Every type other than "pgsql", an empty one included, is treated as MySQL.
    if (conf.DBType == "pgsql") {
        handler = std::make_unique<PgsqlInitHandler>(env_, stores_);
        // Wrapped in std::string on purpose: a bare literal would be stored as const char*, DbType
        // would read it as empty, and EnsureDB would report a mismatch.
        ctx["dbtype"] = std::string("pgsql");
    } else {
        handler = std::make_unique<MysqlInitHandler>(env_, stores_);
        ctx["dbtype"] = std::string("mysql");
    }

    auto ensured = handler->EnsureDB(std::move(ctx), std::move(conf));
    if (!ensured) return ensured.error();
    // The context was moved into EnsureDB, so it has to be refilled from the result before it is
    // used again.
    ctx = std::move(*ensured);
    // Installed before the tables exist: requests served meanwhile see the new database, as after a start.
    if (auto db = InitDb(ctx)) stores_.open_primary(db);

    auto tables = handler->InitTables(std::move(ctx), inits);
    if (!tables) return tables.error();
    auto data = handler->InitData(std::move(*tables), inits);
    if (!data) return data.error();
    // The rule table was filled behind the policy engine's back. A failed reload leaves the engine's old rules until
    // its next load; the set-up itself succeeded, so it is logged, not returned.
    if (auto reloaded = casbin_.ReloadRules(); !reloaded)
        env_.Log().Error("policy engine: reloading the rules failed", {{"error", reloaded.error().message}});
    // Comes after tables and data, so a failure in either leaves the configuration file untouched.
    if (auto written = handler->WriteConfig(*data); !written) return written.error();

    // Reached only when each step has succeeded. After a failure the initializers stay registered,
    // and the set-up can be tried again.
    ClearInitializers();
    return {};
}

}  // namespace service::system
