#include "initialize/db.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "global/global.h"
#include "initialize/internal/orm_config.h"
#include "initialize/table_registry.h"
#include "platform/log/logger.h"
#include "platform/log/stdout_writer.h"
#include "platform/sql/database.h"
#include "platform/sql/migrator.h"
#include "initialize/assembly.h"
#include "service/enter.h"

namespace initialize {

namespace {

std::shared_ptr<sql::Database> OpenMysql(const config::GeneralDB& section, const std::string& dsn,
                                         const std::string& table_options) {
    if (section.db_name.empty()) return nullptr;
    sql::Options options = internal::OrmConfig(section.prefix, section.singular);
    options.table_options = table_options;
    options.pool.max_idle = static_cast<int>(section.max_idle_conns);
    options.pool.max_open = static_cast<int>(section.max_open_conns);
    auto db = sql::Database::Open(sql::Dialect::MySQL, dsn, std::move(options));
    db->ServerVersion();  // the connector asks the server for its version on connect
    return db;
}

std::shared_ptr<sql::Database> OpenPgsql(const config::GeneralDB& section, const std::string& dsn) {
    if (section.db_name.empty()) return nullptr;
    sql::Options options = internal::OrmConfig(section.prefix, section.singular);
    options.pool.max_idle = static_cast<int>(section.max_idle_conns);
    options.pool.max_open = static_cast<int>(section.max_open_conns);
    return sql::Database::Open(sql::Dialect::Postgres, dsn, std::move(options));
}

// A configured primary database that cannot be opened is reported, not silently dropped: the server still starts
// (the set-up page can then be used), but the operator learns why. The driver's text never holds the password;
// it is masked anyway in case a driver echoes its address.
void ReportPrimaryFailure(const char* type, const config::GeneralDB& section, const std::exception& e) {
    std::string why = e.what();
    if (section.password.size() >= 3)
        for (std::size_t at = why.find(section.password); at != std::string::npos;
             at = why.find(section.password, at + 3))
            why.replace(at, section.password.size(), "***");
    global::Log().Error("the primary database could not be opened",
                        {{"type", type}, {"db-name", section.db_name}, {"error", why}});
    std::fprintf(stderr, "primary %s database \"%s\" could not be opened: %s\n", type, section.db_name.c_str(),
                 why.c_str());
    std::fflush(stderr);
}

void ReportRegistrationFailure(const std::exception& e) {
    global::Log().Error("register table failed", {{"error", e.what()}});
    std::fprintf(stderr, "register table failed: %s\n", e.what());
    std::fflush(stderr);
}

// A server without its tables cannot serve: it ends with a failure status, so whoever started it sees the failure.
[[noreturn]] void EndAfterRegistrationFailure(const std::exception& e) {
    ReportRegistrationFailure(e);
    std::exit(1);
}

// The background opening of a configured primary database that could not be opened at start.
struct PrimaryRetry {
    std::mutex mu;
    std::condition_variable wake;
    bool stop = false;  // guarded by mu
    std::thread thread;
};

PrimaryRetry& Retry() {
    static auto* retry = new PrimaryRetry();  // never destroyed: the thread may still be ending at exit
    return *retry;
}

constexpr std::chrono::seconds kFirstRetry{1};
constexpr std::chrono::seconds kLongestRetry{30};

// Puts a primary database opened after start-up into service: its tables first, then the revoked tokens, and the
// handle last, so that no request meets it half ready. False (with the cause logged) when the tables fail.
bool BringUpPrimary(const std::shared_ptr<sql::Database>& db) {
    try {
        MigrateConsoleTables(*db);
    } catch (const std::exception& e) {
        ReportRegistrationFailure(e);
        return false;
    }
    global::Log().Info("register table success");
    ProcessAssembly().services.system.jwt_service.LoadAll(*db);
    global::SetPrimaryDB(db);
    return true;
}

void RetryPrimary() {
    PrimaryRetry& retry = Retry();
    std::chrono::seconds delay = kFirstRetry;
    for (;;) {
        {
            std::unique_lock lock(retry.mu);
            if (retry.wake.wait_for(lock, delay, [&] { return retry.stop; })) return;
        }
        // The file may have changed meanwhile: each attempt reads the current settings.
        if (!config::PrimarySectionConfigured(*global::Config())) return;
        try {
            if (auto db = OpenPrimaryDB()) {  // a failure is reported there
                if (BringUpPrimary(db)) {
                    global::Log().Info("the primary database is open");
                    logging::StdoutLine("the primary database is open");
                    return;
                }
                db->Close();
            }
        } catch (const std::exception& e) {
            global::Log().Error("opening the primary database failed", {{"error", e.what()}});
        }
        delay = std::min(delay * 2, kLongestRetry);
        global::Log().Info("the primary database is tried again", {{"in", std::to_string(delay.count()) + "s"}});
    }
}

}  // namespace

std::shared_ptr<sql::Database> OpenPrimaryMysql() {
    auto cfg = global::Config();
    try {
        // An empty engine would make "ENGINE=" a syntax error in every CREATE TABLE: the server default applies.
        std::string table_options = cfg->mysql.engine.empty() ? "" : "ENGINE=" + cfg->mysql.engine;
        return OpenMysql(cfg->mysql, cfg->mysql.Dsn(), table_options);
    } catch (const std::exception& e) {
        ReportPrimaryFailure("mysql", cfg->mysql, e);
        return nullptr;
    }
}

std::shared_ptr<sql::Database> OpenPrimaryPgsql() {
    auto cfg = global::Config();
    try {
        return OpenPgsql(cfg->pgsql, cfg->pgsql.Dsn());
    } catch (const std::exception& e) {
        ReportPrimaryFailure("pgsql", cfg->pgsql, e);
        return nullptr;
    }
}

std::shared_ptr<sql::Database> OpenPrimaryDB() {
    return global::Config()->system.db_type == "pgsql" ? OpenPrimaryPgsql() : OpenPrimaryMysql();
}

std::shared_ptr<sql::Database> OpenMysqlByConfig(const config::SpecializedDB& entry) {
    config::Mysql section;
    static_cast<config::GeneralDB&>(section) = entry;
    // List entries always use InnoDB; the entry's engine setting is not used.
    return OpenMysql(section, section.Dsn(), "ENGINE=InnoDB");
}

std::shared_ptr<sql::Database> OpenPgsqlByConfig(const config::SpecializedDB& entry) {
    config::Pgsql section;
    static_cast<config::GeneralDB&>(section) = entry;
    return OpenPgsql(section, section.Dsn());
}

std::shared_ptr<sql::Database> OpenOracleByConfig(const config::SpecializedDB& entry) {
    // No Oracle connector is built in: the string is handed to the MySQL connector, which cannot parse or
    // reach it, so an enabled entry fails like any unreachable one.
    config::Oracle section;
    static_cast<config::GeneralDB&>(section) = entry;
    return OpenMysql(section, section.Dsn(), "ENGINE=InnoDB");
}

void DBList() {
    auto cfg = global::Config();
    global::DatabaseMap list;
    try {
        for (const auto& entry : cfg->db_list) {
            if (entry.disable) continue;
            std::shared_ptr<sql::Database> db;
            if (entry.type == "mysql")
                db = OpenMysqlByConfig(entry);
            else if (entry.type == "pgsql")
                db = OpenPgsqlByConfig(entry);
            else if (entry.type == "oracle")
                db = OpenOracleByConfig(entry);
            else
                continue;
            list[entry.alias_name] = std::move(db);  // a later entry with the same alias wins
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Recovered from panic: %s\n", e.what());
        std::fflush(stderr);
        // Handles opened before the failure are dropped with `list`.
        return;
    }
    if (auto it = list.find("system"); it != list.end()) global::SetPrimaryDB(it->second);
    global::SetDatabaseList(std::move(list));
    std::fprintf(stderr, "initialize database success\n");
    std::fflush(stderr);
}

void RegisterTables(sql::Database& db) {
    try {
        MigrateConsoleTables(db);
    } catch (const std::exception& e) {
        EndAfterRegistrationFailure(e);
    }
    global::Log().Info("register table success");
}

void KeepOpeningPrimaryDB() {
    PrimaryRetry& retry = Retry();
    std::lock_guard lock(retry.mu);
    if (retry.thread.joinable() || retry.stop) return;
    retry.thread = std::thread(RetryPrimary);
}

void StopOpeningPrimaryDB() {
    PrimaryRetry& retry = Retry();
    std::thread thread;
    {
        std::lock_guard lock(retry.mu);
        retry.stop = true;
        thread = std::move(retry.thread);
    }
    retry.wake.notify_all();
    if (thread.joinable()) thread.join();
}

void RegisterDBListTables(sql::Database& db) {
    for (const auto& server : global::Config()->server_list) {
        std::fprintf(stderr, "%s\n%s\n", server.ip.c_str(), server.port.c_str());
    }
    std::fflush(stderr);
    try {
        MigrateTenantTables(db);
    } catch (const std::exception& e) {
        EndAfterRegistrationFailure(e);
    }
    global::Log().Info("register table success");
}

}  // namespace initialize
