/*
 * Prepares a fresh database for each test and records the statements its handles report. SetUp
 * reads the server address from the environment, creates the database over an admin handle and
 * opens db on it; TearDown undoes this in reverse. Handles made by Open report to a Recorder
 * through a trace hook, by default the one in trace. SQL_LAYER_SUITE derives a suite from the
 * fixture and instantiates it for both servers.
 */
#pragma once
// One conformance fixture for both servers: every TEST_P runs against MariaDB and PostgreSQL (addresses from
// MYSQL_* / PG_* as exported by scripts/services), each test in a database of its own that is dropped after.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sql/sql.h"

namespace sqltest {

inline std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

struct ServerAddress {
    std::string host, port, user, password;
    std::string missing;  // names of absent variables
};

inline ServerAddress Address(sql::Dialect d) {
    const char* prefix = d == sql::Dialect::MySQL ? "MYSQL_" : "PG_";
    ServerAddress a;
    // Gathers the absent names instead of stopping at the first: with only PG_HOST set, missing
    // becomes "PG_PORT PG_USER ". An empty password is not reported.
    auto get = [&](const char* key, std::string& out) {
        const std::string name = std::string(prefix) + key;
        out = Env(name.c_str());
        if (out.empty() && std::string(key) != "PASSWORD") a.missing += name + " ";
    };
    get("HOST", a.host);
    get("PORT", a.port);
    get("USER", a.user);
    get("PASSWORD", a.password);
    return a;
}

inline std::string Dsn(sql::Dialect d, const ServerAddress& a, const std::string& db) {
    if (d == sql::Dialect::MySQL)
        return a.user + ":" + a.password + "@tcp(" + a.host + ":" + a.port + ")/" + db +
               "?charset=utf8mb4&parseTime=True&loc=Local";
    return "host=" + a.host + " port=" + a.port + " user=" + a.user + " password=" + a.password + " dbname=" + db;
}

// Statements seen by the trace hook.
struct Recorder {
    std::mutex mu;
    std::vector<std::string> sql;
    std::vector<sql::Trace> events;  // sql views are not kept valid: use `sql`

    // The text is copied into an owning string and the stored event's view is blanked, so no view
    // outlives its statement. Pushing to both vectors under one lock keeps sql[i] and events[i]
    // about the same statement.
    void Add(const sql::Trace& t) {
        std::lock_guard lock(mu);
        sql.emplace_back(t.sql);
        events.push_back(t);
        events.back().sql = {};
    }
    void Clear() {
        std::lock_guard lock(mu);
        sql.clear();
        events.clear();
    }
    std::size_t Count() {
        std::lock_guard lock(mu);
        return sql.size();
    }
    // With position 0, rfind can match only at the start, so this is a case-sensitive prefix test:
    // CREATE INDEX counts, a SELECT that mentions CREATE does not.
    std::size_t Ddl() {
        std::lock_guard lock(mu);
        std::size_t n = 0;
        for (const auto& s : sql)
            if (s.rfind("CREATE", 0) == 0 || s.rfind("ALTER", 0) == 0 || s.rfind("COMMENT", 0) == 0 ||
                s.rfind("DROP", 0) == 0)
                ++n;
        return n;
    }
};

class SqlLayer : public ::testing::TestWithParam<sql::Dialect> {
protected:
    void SetUp() override {
        addr_ = Address(dialect());
        // A failed ASSERT returns from SetUp with admin_ and db still null; TearDown runs all the
        // same, hence its null checks.
        ASSERT_TRUE(addr_.missing.empty())
            << "database server not configured (run under scripts/services): missing " << addr_.missing;
        static std::atomic<int> counter{0};
        // The pid separates test processes running at once, the counter the tests within one:
        // sqllayer_4242_0, then sqllayer_4242_1.
        name_ = "sqllayer_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        // Opened without the trace hook, so creating the database does not show up in Ddl().
        admin_ = sql::Database::Open(dialect(),
                                     Dsn(dialect(), addr_, dialect() == sql::Dialect::MySQL ? "mysql" : "postgres"));
        admin_->Exec("CREATE DATABASE " + admin_->Ident(name_));
        db = Open(sql::LogLevel::Info);
    }

    void TearDown() override {
        // Closed before the drop, which PostgreSQL refuses while sessions remain; FORCE ends those
        // of further handles a test still has open.
        if (db) db->Close();
        db.reset();
        if (admin_) {
            admin_->Exec("DROP DATABASE " + admin_->Ident(name_) +
                         (dialect() == sql::Dialect::Postgres ? " WITH (FORCE)" : ""));
            admin_->Close();
        }
    }

    std::shared_ptr<sql::Database> Open(sql::LogLevel level, std::shared_ptr<Recorder> rec = nullptr,
                                        int max_open = 8) {
        if (!rec) rec = trace;
        sql::Options o;
        o.naming.table_prefix = "sys_";
        o.table_options = "ENGINE=InnoDB";
        o.log_level = level;
        o.pool.max_open = max_open;
        o.pool.max_idle = max_open;
        // The hook holds its own reference, so the recorder lives at least as long as the hook.
        o.trace = [rec](const sql::Trace& t) { rec->Add(t); };
        return sql::Database::Open(dialect(), Dsn(dialect(), addr_, name_), std::move(o));
    }

    sql::Dialect dialect() const { return GetParam(); }
    bool mysql() const { return dialect() == sql::Dialect::MySQL; }

    std::shared_ptr<Recorder> trace = std::make_shared<Recorder>();
    std::shared_ptr<sql::Database> db;

private:
    ServerAddress addr_;
    std::string name_;
    std::shared_ptr<sql::Database> admin_;
};

// Becomes the last part of the test name, where GoogleTest accepts only letters, digits and
// underscores.
inline std::string ServerName(const ::testing::TestParamInfo<sql::Dialect>& info) {
    return info.param == sql::Dialect::MySQL ? "MariaDB" : "PostgreSQL";
}

}  // namespace sqltest

#define SQL_LAYER_SUITE(Suite)                                                                               \
    class Suite : public ::sqltest::SqlLayer {};                                                             \
    INSTANTIATE_TEST_SUITE_P(Servers, Suite, ::testing::Values(sql::Dialect::MySQL, sql::Dialect::Postgres), \
                             ::sqltest::ServerName)
