#pragma once
#include <cstdint>
#include <string>

namespace config {

// The common database block; its keys stand directly inside mysql, pgsql, oracle and each db-list entry.
struct GeneralDB {
    std::string path;                // path: host
    std::string port;                // port
    std::string config;              // config: driver options appended to the connection string
    std::string db_name;             // db-name
    std::string username;            // username
    std::string password;            // password
    std::string prefix;              // prefix: table-name prefix
    bool singular = false;           // singular
    std::string engine;              // engine: MySQL storage engine
    std::int64_t max_idle_conns = 0; // max-idle-conns
    std::int64_t max_open_conns = 0; // max-open-conns
    std::string log_mode;            // log-mode
    bool log_zap = false;            // log-zap

    const std::string& GetLogMode() const { return log_mode; }

    bool operator==(const GeneralDB&) const = default;
};

struct Mysql : GeneralDB {
    // user:pass@tcp(host:port)/db?config
    std::string Dsn() const;

    bool operator==(const Mysql&) const = default;
};

struct Pgsql : GeneralDB {
    // host=.. user=.. password=.. dbname=.. port=.. config
    std::string Dsn() const;
    // Dsn with `db_name_override` in place of db-name.
    std::string LinkDsn(const std::string& db_name_override) const;

    bool operator==(const Pgsql&) const = default;
};

struct Oracle : GeneralDB {
    // oracle://user:pass@host:port/db?config
    std::string Dsn() const;

    bool operator==(const Oracle&) const = default;
};

// One db-list entry.
struct SpecializedDB : GeneralDB {
    bool disable = false;    // disable
    std::string type;        // type: "mysql", "pgsql" or "oracle"
    std::string alias_name;  // alias-name

    bool operator==(const SpecializedDB&) const = default;
};

}  // namespace config
