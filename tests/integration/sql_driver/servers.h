#pragma once
// The real MariaDB and PostgreSQL servers of scripts/services, reached through the environment it exports, and
// scratch databases on them. Also fixes the process's zone to Asia/Shanghai before anything connects, so that
// local-time handling is tested off UTC.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/sql/driver.h"

namespace drvtest {

inline constexpr const char* kZone = "Asia/Shanghai";

// Throws std::runtime_error naming the variable when the services are not running.
std::string Env(const char* name);

// A database made for one test suite and dropped at its end.
class ScratchDb {
public:
    explicit ScratchDb(sql::Dialect dialect);
    ~ScratchDb();
    ScratchDb(const ScratchDb&) = delete;
    ScratchDb& operator=(const ScratchDb&) = delete;

    sql::Dialect dialect() const { return dialect_; }
    const std::string& name() const { return name_; }
    // A DSN of the form the configuration produces (MySQL: loc=Local; PostgreSQL: TimeZone=Asia/Shanghai).
    const std::string& dsn() const { return dsn_; }
    // The same server with a wrong password.
    std::string bad_password_dsn() const;
    // A connection to the server's administrative database, for killing sessions and counting them.
    std::unique_ptr<sql::Connection> Admin() const;
    // Sessions currently connected to this database, the caller's included.
    int Sessions(sql::Connection& admin) const;
    // Ends another session by its id (MySQL connection id, PostgreSQL backend pid).
    void Kill(sql::Connection& admin, std::int64_t session_id) const;

private:
    std::string AdminDsn() const;
    sql::Dialect dialect_;
    std::string name_;
    std::string dsn_;
};

std::unique_ptr<sql::Connection> Connect(sql::Dialect dialect, const std::string& dsn);

// Parameters for Query/Exec written inline: P(1, "a").
template <class... A>
std::vector<sql::Value> P(A&&... a) {
    return std::vector<sql::Value>{sql::Value(std::forward<A>(a))...};
}
// The session id of a connection (for Kill).
std::int64_t SessionId(sql::Connection& conn);

}  // namespace drvtest
