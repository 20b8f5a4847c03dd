#pragma once
// The driver contract: one connection interface over MariaDB Connector/C and libpq, typed parameters, text
// results with typed null-aware getters, and a bounded pool. Everything above (records, queries, migrator)
// talks to the servers only through this header.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/record/value.h"

namespace sql {

enum class Dialect { MySQL, Postgres };

// Drivers bind and read the record layer's values; std::monostate is SQL NULL. Times travel with their zone:
// MySQL DATETIME columns hold the session's local time, PostgreSQL timestamptz the instant itself.
using record::Bytes;
using record::Time;
using record::Value;

// Errors carry the server's (or client library's) own text.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what, std::string sqlstate = {})
        : std::runtime_error(what), sqlstate_(std::move(sqlstate)) {}
    const std::string& sqlstate() const { return sqlstate_; }

private:
    std::string sqlstate_;
};

// The connection broke (server gone, network): the pool discards the connection.
class ConnectionError : public Error {
public:
    using Error::Error;
};

// A result set. Cells are held as the server's text form (bytes for binary columns); getters convert and
// return nullopt for NULL. A conversion that cannot succeed throws Error.
// Cell forms: integers in decimal; doubles in the shortest text that reads back exactly; booleans "1"/"0" (MySQL)
// or "t"/"f" (PostgreSQL); BIT as a decimal number. Instants carry their zone: MySQL DATETIME/TIMESTAMP cells are
// converted by the driver to UTC text "YYYY-MM-DD HH:MM:SS.ffffff+00" (the DSN's loc=Local says the column holds
// local wall time, otherwise UTC); PostgreSQL timestamptz cells keep the server's text with its offset; a time
// text without a zone (PostgreSQL timestamp) is UTC. So time() is one parser for both servers.
class Rows {
public:
    struct Cell {
        bool null = true;
        std::string text;
    };

    std::size_t size() const { return cells_.size() / (columns_.empty() ? 1 : columns_.size()); }
    bool empty() const { return cells_.empty(); }
    const std::vector<std::string>& columns() const { return columns_; }
    // Column index by name; -1 when absent.
    int column(std::string_view name) const;

    const Cell& cell(std::size_t row, std::size_t col) const { return cells_[row * columns_.size() + col]; }
    bool is_null(std::size_t row, std::size_t col) const { return cell(row, col).null; }
    std::optional<std::int64_t> i64(std::size_t row, std::size_t col) const;
    std::optional<std::uint64_t> u64(std::size_t row, std::size_t col) const;
    std::optional<double> f64(std::size_t row, std::size_t col) const;
    std::optional<bool> boolean(std::size_t row, std::size_t col) const;
    std::optional<std::string> text(std::size_t row, std::size_t col) const;
    std::optional<Bytes> bytes(std::size_t row, std::size_t col) const;
    std::optional<Time> time(std::size_t row, std::size_t col) const;

    // Filled by drivers.
    std::vector<std::string> columns_;
    std::vector<Cell> cells_;  // row-major
    // Per column: true when the server reported a binary type (blob, bytea); drivers already decoded it.
    std::vector<bool> binary_;
};

struct ExecResult {
    std::uint64_t affected_rows = 0;
    std::uint64_t last_insert_id = 0;  // MySQL only; PostgreSQL inserts use RETURNING through Query
};

// One open session. Not thread-safe: one user at a time (the pool hands it out exclusively).
class Connection {
public:
    virtual ~Connection() = default;
    virtual Dialect dialect() const = 0;
    // `sql` uses `?` placeholders on both servers; the PostgreSQL driver rewrites them to $1..$n outside quoted
    // text. Values are always sent as parameters, never spliced into the text.
    virtual Rows Query(std::string_view sql, std::span<const Value> params = {}) = 0;
    virtual ExecResult Exec(std::string_view sql, std::span<const Value> params = {}) = 0;
    // Cheap liveness check.
    virtual bool Ping() = 0;
    // The server's version text ("10.11.6-MariaDB", "15.18").
    virtual std::string ServerVersion() = 0;
    // True once a ConnectionError was thrown: the session is gone and the pool drops it even without discard().
    virtual bool broken() const { return false; }
};

// Opens a connection; throws ConnectionError with the client library's text.
// MySQL: "user:pass@tcp(host:port)/db?charset=utf8mb4&parseTime=True&loc=Local" (the unix(...) form too).
// Options: charset (default utf8mb4), loc (Local or UTC; Local uses the process's TZ as read at connect),
// timeout / readTimeout / writeTimeout (Go durations; defaults 10s / 600s / 60s); others are ignored.
// Both drivers keep up to 256 prepared statements per connection for SELECT/INSERT/UPDATE/DELETE/REPLACE/WITH;
// other statements run once (MySQL: text protocol when they have no parameters).
std::unique_ptr<Connection> ConnectMySQL(const std::string& dsn);
// PostgreSQL: libpq key/value ("host=.. user=.. dbname=..") or URL form, handed to libpq, except that keys libpq
// does not know ("TimeZone=Asia/Shanghai") are sent as session settings. Parameters travel as untyped text (the
// server infers their types), booleans as bool, Bytes as binary bytea, times as ISO 8601 UTC.
std::unique_ptr<Connection> ConnectPostgres(const std::string& conninfo);
// PostgreSQL with libpq keywords and values exactly as given, later pairs winning and none parsed out of another's
// value (so no value can add or change a keyword); a "dbname" that is itself a connection string is expanded in
// its place. For connections whose settings come from several sources, such as an administrator's login.
std::unique_ptr<Connection> ConnectPostgres(const std::vector<std::pair<std::string, std::string>>& keywords);
// "" when libpq can read `conninfo` (URL or key/value form, libpq's own keywords only), else libpq's reason.
std::string CheckPostgresConninfo(const std::string& conninfo);

struct PoolOptions {
    int max_open = 0;  // <= 0: unlimited
    int max_idle = 2;  // <= 0: no idle connections are kept
    std::chrono::milliseconds acquire_timeout{30000};
    // An idle connection older than this is pinged before it is handed out (the server may have dropped it).
    std::chrono::milliseconds ping_after_idle{5000};
};

class Pool;

// Exclusive use of one pooled connection; returns it on destruction (or drops it when it broke).
class Lease {
public:
    Lease() = default;
    Lease(Lease&&) noexcept;
    Lease& operator=(Lease&&) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

    Connection* operator->() const { return conn_.get(); }
    Connection& operator*() const { return *conn_; }
    explicit operator bool() const { return static_cast<bool>(conn_); }
    // Marks the connection unusable: it is closed instead of being returned.
    void discard() { broken_ = true; }

private:
    friend class Pool;
    std::shared_ptr<Pool> pool_;
    std::unique_ptr<Connection> conn_;
    bool broken_ = false;
};

// Thread-safe. Waits up to acquire_timeout for a free slot under max_open, then throws Error("pool exhausted ...").
class Pool : public std::enable_shared_from_this<Pool> {
public:
    // Opens one connection at once so that a bad address or password fails here (throws ConnectionError).
    static std::shared_ptr<Pool> Open(Dialect dialect, std::string dsn, PoolOptions options);
    ~Pool();

    Lease Acquire();
    Dialect dialect() const { return dialect_; }
    void SetMaxOpen(int n);
    void SetMaxIdle(int n);
    // Closes idle connections and refuses further Acquire calls; leases out are closed when returned.
    void Close();

    struct Stats {
        int open = 0;
        int idle = 0;
        int in_use = 0;
        std::uint64_t waits = 0;
    };
    Stats stats() const;

private:
    friend class Lease;
    struct State;
    Pool(Dialect dialect, std::string dsn, PoolOptions options);
    void Return(std::unique_ptr<Connection> conn, bool broken);

    Dialect dialect_;
    std::unique_ptr<State> state_;
};

}  // namespace sql
