#pragma once
// Fresh databases for the tenant tests on the MariaDB and PostgreSQL servers of scripts/services, opened the way the
// server opens a db-list entry, and installed as the tenant administration database of the process-wide list.
// Header-only: the tenant suites are separate executables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "global/global.h"
#include "platform/sql/sql.h"
#include "support/process.h"

namespace tenanttest {

inline std::string MysqlDsn(const std::string& db) {
    using testsupport::RequireEnv;
    return RequireEnv("MYSQL_USER") + ":" + RequireEnv("MYSQL_PASSWORD") + "@tcp(" + RequireEnv("MYSQL_HOST") + ":" +
           RequireEnv("MYSQL_PORT") + ")/" + db + "?charset=utf8mb4&parseTime=True&loc=Local";
}

inline std::string PgDsn(const std::string& db) {
    using testsupport::RequireEnv;
    return "host=" + RequireEnv("PG_HOST") + " port=" + RequireEnv("PG_PORT") + " user=" + RequireEnv("PG_USER") +
           " password=" + RequireEnv("PG_PASSWORD") + " dbname=" + db + " sslmode=disable";
}

inline std::string UniqueName(const std::string& stem) {
    static std::atomic<int> counter{0};
    return stem + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

// A database made for one test and dropped at its end.
class ScratchDb {
public:
    ScratchDb(sql::Dialect dialect, const std::string& stem = "tenant") : dialect_(dialect), name_(UniqueName(stem)) {
        admin_ = sql::Database::Open(dialect, Dsn(dialect == sql::Dialect::MySQL ? "mysql" : "postgres"));
        admin_->Exec("CREATE DATABASE " + admin_->Ident(name_));
    }
    ~ScratchDb() {
        try {
            admin_->Exec("DROP DATABASE IF EXISTS " + admin_->Ident(name_) +
                         (dialect_ == sql::Dialect::Postgres ? " WITH (FORCE)" : ""));
            admin_->Close();
        } catch (...) {
            // A leftover database on a throwaway server harms nothing.
        }
    }
    ScratchDb(const ScratchDb&) = delete;
    ScratchDb& operator=(const ScratchDb&) = delete;

    const std::string& name() const { return name_; }
    std::string Dsn(const std::string& db) const { return dialect_ == sql::Dialect::MySQL ? MysqlDsn(db) : PgDsn(db); }
    std::string Dsn() const { return Dsn(name_); }

    // Opened as the server opens a db-list entry: no prefix, plural names, InnoDB on MySQL.
    std::shared_ptr<sql::Database> Open() const {
        sql::Options o;
        o.table_options = "ENGINE=InnoDB";
        o.pool.max_open = 8;
        o.pool.max_idle = 8;
        return sql::Database::Open(dialect_, Dsn(), std::move(o));
    }

private:
    sql::Dialect dialect_;
    std::string name_;
    std::shared_ptr<sql::Database> admin_;
};

// The column types and comments of a table, by column name, read from the server's catalog. Integer display widths
// of MariaDB ("bigint(20)") are dropped so that one expectation reads for every version.
struct ColumnInfo {
    std::string type;
    std::string comment;
};

inline std::map<std::string, ColumnInfo> Columns(sql::Database& db, const std::string& table,
                                                 std::vector<std::string>* order = nullptr) {
    std::map<std::string, ColumnInfo> out;
    sql::Rows rows =
        db.dialect() == sql::Dialect::MySQL
            ? db.Raw(
                  "SELECT column_name, column_type, column_comment FROM information_schema.columns "
                  "WHERE table_schema = DATABASE() AND table_name = ? ORDER BY ordinal_position",
                  table)
            : db.Raw(
                  "SELECT a.attname, format_type(a.atttypid, a.atttypmod), "
                  "coalesce(col_description(a.attrelid, a.attnum), '') FROM pg_attribute a "
                  "WHERE a.attrelid = to_regclass(?) AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
                  db.Ident(table));
    static const std::regex width(R"(\b(smallint|int|bigint|mediumint)\(\d+\))");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string name = rows.text(r, 0).value_or("");
        std::string type = std::regex_replace(rows.text(r, 1).value_or(""), width, "$1");
        out[name] = {type, rows.text(r, 2).value_or("")};
        if (order) order->push_back(name);
    }
    return out;
}

// Makes `db` the tenant administration database (and the metadata database) of the process-wide list.
inline void InstallTenantDb(const std::shared_ptr<sql::Database>& db) {
    global::SetDatabaseList({{"varnok_dba_tools_db", db}, {"varnok_metadata_db", db}});
}

inline std::string ServerName(const ::testing::TestParamInfo<sql::Dialect>& info) {
    return info.param == sql::Dialect::MySQL ? "MariaDB" : "PostgreSQL";
}

}  // namespace tenanttest
