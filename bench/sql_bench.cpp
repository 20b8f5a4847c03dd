// Record layer against the bare client libraries on the same server: primary-key reads and small inserts,
// MariaDB (libmariadb prepared statements) and PostgreSQL (libpq PQprepare/PQexecPrepared), 1 and 16 threads.
//
//   eval "$(scripts/services start /tmp/svc)"; build/bench_sql_bench
//
// The servers come from MYSQL_* and PG_* as scripts/services exports them; a missing one skips its rows.
//
// Both sides run the same statement text (the bare side takes the layer's own), prepared once per connection,
// with the same parameters and autocommit; each bare thread has its own connection where the layer leases one
// from its pool per statement (all of them opened before timing starts). "bare_timeouts" sets the connector's read and
// write time-outs as the layer does.
//
// Instruction counts per operation (repeatable on a busy machine): SQL_BENCH_ITERATIONS=N runs each benchmark
// once for exactly N iterations; the work of one operation is in the functions named *Op, so
//   SQL_BENCH_ITERATIONS=2000 valgrind --tool=callgrind --toggle-collect='*Op*' build/bench_sql_bench
//       --benchmark_filter='MariaDB/Read/layer.*threads:1$'
// counts 2000 reads (divide the total by N).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <mysql.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "platform/sql/detail_sql.h"
#include "platform/sql/sql.h"

namespace {

// ID range shared by the set-up and the reads: Setup inserts this many rows and RandomId draws
// from 1 to this number, so both must use the same constant.
constexpr int kRows = 10000;

struct Item {
    std::uint64_t ID = 0;
    sql::Time CreatedAt{};
    sql::Time UpdatedAt{};
    std::string Name;
    std::int64_t Qty = 0;
    double Price = 0;

    // The order of the fields matters outside the layer too: both bare Read functions take the
    // result columns by position (id, created, updated, name, qty, price). Moving, adding or
    // removing a field here means changing BareMy::Read, BarePg::Read and the parameter lists of
    // both Insert functions.
    static void Describe(record::Schema<Item>& s) {
        s.Table("bench_items");
        s.Field("ID", &Item::ID).AutoIncrement();
        s.Field("CreatedAt", &Item::CreatedAt);
        s.Field("UpdatedAt", &Item::UpdatedAt);
        s.Field("Name", &Item::Name).Size(64);
        s.Field("Qty", &Item::Qty);
        s.Field("Price", &Item::Price);
    }
};

// Same shape, separate table, so that inserts do not disturb the reads.
struct Write : Item {
    // Takes over Item's columns through Base, so the bare inserts can bind the same five values
    // after the generated id.
    static void Describe(record::Schema<Write>& s) {
        s.Table("bench_writes");
        s.Base<Item>();
    }
};

// An unset variable and an empty one both give "", which Setup reports as not set. The null check
// is needed because a std::string may not be built from a null pointer.
std::string Env(const char* n) {
    const char* v = std::getenv(n);
    return v ? v : "";
}

// One database server under test, with its connection data and the state Setup leaves for the
// benchmarks. A non-empty `error` means the set-up did not finish and the rows must be skipped;
// `layer` may be set even then, and Teardown goes by `layer` alone.
struct Server {
    sql::Dialect dialect;
    std::string host, port, user, password, db;
    std::shared_ptr<sql::Database> layer;
    std::string error;
    // The layer's own statements for a read by key and for an insert, with `?` placeholders.
    std::string read_sql, insert_sql;

    // The database is a parameter because Setup and Teardown must first connect to one that
    // already exists in order to create or drop the benchmark's own. For host h, port 3306, user
    // u, password p and database d, the MySQL form is "u:p@tcp(h:3306)/d?charset=utf8mb4".
    std::string Dsn(const std::string& database) const {
        if (dialect == sql::Dialect::MySQL)
            return user + ":" + password + "@tcp(" + host + ":" + port + ")/" + database + "?charset=utf8mb4";
        // This keyword form is also what libpq reads, so BarePg passes it to PQconnectdb
        // unchanged.
        return "host=" + host + " port=" + port + " user=" + user + " password=" + password + " dbname=" + database;
    }
};

// Creates the database and its rows once per server; Teardown drops them.
std::mutex setup_mu;
// Index 0 is MySQL and index 1 PostgreSQL, in both arrays. Entries are written under setup_mu on
// the first Setup call for a dialect and only read by the benchmark threads after that.
Server servers[2];
bool done[2] = {false, false};

// Called by each benchmark thread before its loop. The lock is held for the whole set-up, so with
// 16 threads the first one does the work and the others wait, then get the finished entry.
Server& Setup(sql::Dialect d) {
    std::lock_guard lock(setup_mu);
    const int i = d == sql::Dialect::MySQL ? 0 : 1;
    Server& s = servers[i];
    if (done[i]) return s;
    // Marked before the work starts, so a failed set-up is not tried again: later calls return the
    // same entry with its `error`, and their rows are skipped with that message.
    done[i] = true;
    s.dialect = d;
    const char* p = d == sql::Dialect::MySQL ? "MYSQL_" : "PG_";
    s.host = Env((std::string(p) + "HOST").c_str());
    s.port = Env((std::string(p) + "PORT").c_str());
    s.user = Env((std::string(p) + "USER").c_str());
    s.password = Env((std::string(p) + "PASSWORD").c_str());
    if (s.host.empty() || s.port.empty() || s.user.empty()) {
        s.error = std::string(p) + "HOST/PORT/USER not set";
        return s;
    }
    // The process id keeps two runs on the same server from using the same database.
    s.db = "sqlbench_" + std::to_string(getpid());
    try {
        // The new database cannot be connected to before it exists, so a short-lived connection to
        // the server's standard one creates it.
        auto admin = sql::Database::Open(d, s.Dsn(d == sql::Dialect::MySQL ? "mysql" : "postgres"));
        admin->Exec("CREATE DATABASE " + admin->Ident(s.db));
        admin->Close();
        sql::Options o;
        // Matches the largest thread count in Register, so that a thread does not wait for a
        // connection. Keeping as many idle lets those opened below stay open between statements.
        o.pool.max_open = 16;
        o.pool.max_idle = 16;
        s.layer = sql::Database::Open(d, s.Dsn(s.db), o);
        {
            // Every pooled connection open before timing starts, as each bare thread opens its own first.
            std::vector<sql::Lease> warm;
            // All the leases are held at once, which forces 16 separate connections; taking and
            // returning them one by one could hand out the same one again. They go back at the end
            // of this block, before AutoMigrate needs one.
            for (int k = 0; k < o.pool.max_open; ++k) warm.push_back(s.layer->pool().Acquire());
        }
        sql::AutoMigrate<Item, Write>(*s.layer);
        // The rows go into a new, empty table, so the server numbers them from 1: "item 0" gets id
        // 1 and "item 9999" id 10000.
        std::vector<Item> rows(kRows);
        for (int k = 0; k < kRows; ++k) {
            rows[k].Name = "item " + std::to_string(k);
            rows[k].Qty = k;
            rows[k].Price = k * 0.25;
        }
        s.layer->Model<Item>().Create(rows);
        // Only the statement text is kept, so the 1 merely fills the placeholder; the benchmarks
        // pass their own ids.
        s.read_sql = s.layer->Model<Item>().Where("id = ?", 1).FirstStatement().sql;
        Write w;
        w.CreatedAt = w.UpdatedAt = sql::Time(std::chrono::seconds(1));
        w.Name = "x";
        w.Qty = 1;
        w.Price = 1;
        s.insert_sql = s.layer->Model<Write>().InsertStatement(w).sql;
    } catch (const std::exception& e) {
        s.error = e.what();
    }
    return s;
}

// Drops the benchmark databases. Called from main once the benchmarks are done, while the drivers' static state
// still exists (an exit handler registered in Setup would run after statics made later were destroyed).
void Teardown() {
    for (Server& srv : servers) {
        // No layer means that the server was never set up or that its database could not be
        // opened, so there is nothing to close.
        if (!srv.layer) continue;
        srv.layer->Close();
        srv.layer.reset();
        try {
            auto admin =
                sql::Database::Open(srv.dialect, srv.Dsn(srv.dialect == sql::Dialect::MySQL ? "mysql" : "postgres"));
            // The bare connection of the main thread is a thread_local that lives until main
            // returns, so it is still open here. PostgreSQL refuses to drop a database in use
            // unless FORCE ends such sessions; MariaDB drops it anyway.
            admin->Exec("DROP DATABASE " + admin->Ident(srv.db) +
                        (srv.dialect == sql::Dialect::Postgres ? " WITH (FORCE)" : ""));
        } catch (const std::exception&) {
        }
    }
}

// The remainder is 0 to 9999 and the added 1 shifts it to the ids 1 to 10000. Each thread has its
// own generator, so threads share no lock or state here. The bare reads throw when an id has no
// row.
std::uint64_t RandomId() {
    thread_local std::mt19937_64 rng(std::random_device{}());
    return rng() % kRows + 1;
}

// --- bare MariaDB ---------------------------------------------------------------------------------------------

struct BareMy {
    MYSQL* db = nullptr;
    MYSQL_STMT* read = nullptr;
    MYSQL_STMT* insert = nullptr;

    // Connects and prepares both statements, so that none of this falls into the timed loop. The
    // time-outs are in seconds and must be set between mysql_init and mysql_real_connect to apply
    // to the connection.
    explicit BareMy(const Server& s, bool timeouts) {
        db = mysql_init(nullptr);
        if (timeouts) {
            // What the layer's driver sets (its defaults).
            unsigned connect = 10, read_timeout = 600, write_timeout = 60;
            mysql_optionsv(db, MYSQL_OPT_CONNECT_TIMEOUT, &connect);
            mysql_optionsv(db, MYSQL_OPT_READ_TIMEOUT, &read_timeout);
            mysql_optionsv(db, MYSQL_OPT_WRITE_TIMEOUT, &write_timeout);
        }
        if (!mysql_real_connect(db, s.host.c_str(), s.user.c_str(), s.password.c_str(), s.db.c_str(),
                                static_cast<unsigned>(std::stoi(s.port)), nullptr, 0))
            throw std::runtime_error(mysql_error(db));
        // Same character set as in the layer's DSN, set before the statements are prepared.
        mysql_set_character_set(db, "utf8mb4");
        read = Prepare(s.read_sql);
        insert = Prepare(s.insert_sql);
    }
    ~BareMy() {
        mysql_stmt_close(read);
        mysql_stmt_close(insert);
        mysql_close(db);
    }
    MYSQL_STMT* Prepare(const std::string& text) {
        MYSQL_STMT* st = mysql_stmt_init(db);
        if (mysql_stmt_prepare(st, text.data(), text.size())) throw std::runtime_error(mysql_stmt_error(st));
        return st;
    }
    // MYSQL_TIME holds the full year and months from 1, while std::tm counts years from 1900 and
    // months from 0: March 2024 becomes 124 and 2. timegm reads the fields as UTC whatever the
    // local zone, and the microseconds are added afterwards because std::tm has no place for them.
    static sql::Time ToTime(const MYSQL_TIME& t) {
        std::tm tm{};
        tm.tm_year = static_cast<int>(t.year) - 1900;
        tm.tm_mon = static_cast<int>(t.month) - 1;
        tm.tm_mday = static_cast<int>(t.day);
        tm.tm_hour = static_cast<int>(t.hour);
        tm.tm_min = static_cast<int>(t.minute);
        tm.tm_sec = static_cast<int>(t.second);
        return sql::Time(std::chrono::seconds(timegm(&tm))) + std::chrono::microseconds(t.second_part);
    }

    // Binds the key, executes, binds one buffer per column and fetches the single row. The bound
    // buffers are locals, so they are bound anew on each call and must stay alive until the
    // fetches are done.
    Item Read(std::uint64_t id) {
        MYSQL_BIND param{};
        param.buffer_type = MYSQL_TYPE_LONGLONG;
        param.buffer = &id;
        param.is_unsigned = true;
        mysql_stmt_bind_param(read, &param);
        if (mysql_stmt_execute(read)) throw std::runtime_error(mysql_stmt_error(read));
        Item out;
        MYSQL_TIME created{}, updated{};
        // The longest name Setup stores is "item 9999", 9 bytes. A value that did not fit would
        // make the first fetch return MYSQL_DATA_TRUNCATED, which is not 0 and so ends in the
        // exception.
        char name[65];
        unsigned long name_len = 0;
        MYSQL_BIND res[6]{};
        res[0].buffer_type = MYSQL_TYPE_LONGLONG;
        res[0].buffer = &out.ID;
        res[0].is_unsigned = true;
        res[1].buffer_type = MYSQL_TYPE_DATETIME;
        res[1].buffer = &created;
        res[2].buffer_type = MYSQL_TYPE_DATETIME;
        res[2].buffer = &updated;
        res[3].buffer_type = MYSQL_TYPE_STRING;
        res[3].buffer = name;
        res[3].buffer_length = sizeof name;
        res[3].length = &name_len;
        res[4].buffer_type = MYSQL_TYPE_LONGLONG;
        res[4].buffer = &out.Qty;
        res[5].buffer_type = MYSQL_TYPE_DOUBLE;
        res[5].buffer = &out.Price;
        mysql_stmt_bind_result(read, res);
        if (mysql_stmt_fetch(read) != 0) throw std::runtime_error("no row");
        // Reads on to the end of the result. It is not buffered on the client, so rows left unread
        // would block the next command on this connection.
        while (mysql_stmt_fetch(read) == 0) {
        }
        mysql_stmt_free_result(read);
        // The length comes from name_len, which the fetch filled in, and does not rely on a
        // terminating zero.
        out.Name.assign(name, name_len);
        out.CreatedAt = ToTime(created);
        out.UpdatedAt = ToTime(updated);
        return out;
    }

    // The layer's insert: both times set to now (microseconds), name, qty, price.
    std::uint64_t Insert(const std::string& name, std::int64_t qty, double price) {
        const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
        const std::time_t secs = std::chrono::system_clock::to_time_t(now);
        std::tm tm{};
        gmtime_r(&secs, &tm);
        MYSQL_TIME t{};
        t.year = static_cast<unsigned>(tm.tm_year + 1900);
        t.month = static_cast<unsigned>(tm.tm_mon + 1);
        t.day = static_cast<unsigned>(tm.tm_mday);
        t.hour = static_cast<unsigned>(tm.tm_hour);
        t.minute = static_cast<unsigned>(tm.tm_min);
        t.second = static_cast<unsigned>(tm.tm_sec);
        // The count is in microseconds since the epoch, so the remainder is the part below one
        // second: 1700000000123456 gives 123456.
        t.second_part = static_cast<unsigned long>(now.time_since_epoch().count() % 1000000);
        t.time_type = MYSQL_TIMESTAMP_DATETIME;
        unsigned long len = name.size();
        MYSQL_BIND p[5]{};
        p[0].buffer_type = MYSQL_TYPE_DATETIME;
        p[0].buffer = &t;
        p[1].buffer_type = MYSQL_TYPE_DATETIME;
        p[1].buffer = &t;
        p[2].buffer_type = MYSQL_TYPE_STRING;
        // MYSQL_BIND has one non-const buffer pointer for both directions; as a parameter the text
        // is only read, so the cast does not lead to a write.
        p[2].buffer = const_cast<char*>(name.data());
        p[2].buffer_length = len;
        p[2].length = &len;
        p[3].buffer_type = MYSQL_TYPE_LONGLONG;
        p[3].buffer = &qty;
        p[4].buffer_type = MYSQL_TYPE_DOUBLE;
        p[4].buffer = &price;
        mysql_stmt_bind_param(insert, p);
        if (mysql_stmt_execute(insert)) throw std::runtime_error(mysql_stmt_error(insert));
        // The id the server generated for this row, as the layer's insert also gives back.
        return mysql_stmt_insert_id(insert);
    }
};

// --- bare PostgreSQL ------------------------------------------------------------------------------------------

struct BarePg {
    PGconn* conn = nullptr;

    // The second parameter is unused; it is there so that BareFor can construct both bare types
    // the same way. No time-out row is registered for PostgreSQL.
    BarePg(const Server& s, bool) {
        conn = PQconnectdb(s.Dsn(s.db).c_str());
        if (PQstatus(conn) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn));
        // The layer's text has `?` placeholders, while PostgreSQL expects $1, $2 and so on. The
        // names "r" and "w" belong to this connection and are what Read and Insert execute.
        Prepare("r", sql::detail::RewritePlaceholders(s.read_sql).sql);
        Prepare("w", sql::detail::RewritePlaceholders(s.insert_sql).sql);
    }
    ~BarePg() { PQfinish(conn); }
    // No parameter types are given, so the server infers them from the statement. The result is
    // cleared before the throw; the message is kept in the connection and is still readable.
    void Prepare(const char* name, const std::string& text) {
        PGresult* r = PQprepare(conn, name, text.c_str(), 0, nullptr);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok) throw std::runtime_error(PQerrorMessage(conn));
    }
    // Reads the server's text form. "2024-03-05 14:07:09.25+02" gives sec = 9.25 and off = 2: the
    // time is taken as UTC to the minute, 2 * 3600 seconds are subtracted, and the seconds are
    // added as 9250000 microseconds. Without an offset, off stays 0.
    static sql::Time ParseTime(const char* s) {
        int y, mo, d, h, mi, off = 0;
        double sec;
        std::sscanf(s, "%d-%d-%d %d:%d:%lf%d", &y, &mo, &d, &h, &mi, &sec, &off);
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = mi;
        return sql::Time(std::chrono::seconds(timegm(&tm) - off * 3600)) +
               std::chrono::microseconds(static_cast<long long>(sec * 1e6));
    }

    // Parameters and results travel as text (the last argument 0 asks for text), so the key is
    // formatted and each number parsed back, which is part of the measured cost.
    Item Read(std::uint64_t id) {
        const std::string key = std::to_string(id);
        const char* params[1] = {key.c_str()};
        PGresult* r = PQexecPrepared(conn, "r", 1, params, nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) {
            PQclear(r);
            throw std::runtime_error(PQerrorMessage(conn));
        }
        Item out;
        out.ID = std::strtoull(PQgetvalue(r, 0, 0), nullptr, 10);
        out.CreatedAt = ParseTime(PQgetvalue(r, 0, 1));
        out.UpdatedAt = ParseTime(PQgetvalue(r, 0, 2));
        out.Name.assign(PQgetvalue(r, 0, 3), static_cast<std::size_t>(PQgetlength(r, 0, 3)));
        out.Qty = std::strtoll(PQgetvalue(r, 0, 4), nullptr, 10);
        out.Price = std::strtod(PQgetvalue(r, 0, 5), nullptr);
        // PQgetvalue points into the result, so it may be cleared only after the values have been
        // copied into `out`.
        PQclear(r);
        return out;
    }

    // The layer's insert: both times set to now (ISO text, microseconds), name, qty, price; RETURNING the id.
    std::uint64_t Insert(const std::string& name, std::int64_t qty, double price) {
        const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
        const std::time_t secs = std::chrono::system_clock::to_time_t(now);
        std::tm tm{};
        gmtime_r(&secs, &tm);
        char t[96];
        // The fraction is padded to six digits: 42 microseconds must read ".000042", since ".42"
        // would mean 420000.
        std::snprintf(t, sizeof t, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld+00:00", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                      static_cast<long long>(now.time_since_epoch().count() % 1000000));
        const std::string q = std::to_string(qty), p = std::to_string(price);
        const char* params[5] = {t, t, name.c_str(), q.c_str(), p.c_str()};
        PGresult* r = PQexecPrepared(conn, "w", 5, params, nullptr, nullptr, 0);
        // An insert with RETURNING yields a row, so success is PGRES_TUPLES_OK and not
        // PGRES_COMMAND_OK.
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            PQclear(r);
            throw std::runtime_error(PQerrorMessage(conn));
        }
        const std::uint64_t id = std::strtoull(PQgetvalue(r, 0, 0), nullptr, 10);
        PQclear(r);
        return id;
    }
};

// One bare connection per benchmark thread, opened outside the timed loop.
template <class Bare, bool Timeouts>
Bare& BareFor(const Server& s) {
    // Built on a thread's first call and reused when the library calls the benchmark again in that
    // thread; closed when the thread ends. Each combination of type and time-out setting has its
    // own, so the rows with and without time-outs do not share a connection.
    thread_local std::unique_ptr<Bare> bare;
    if (!bare) bare = std::make_unique<Bare>(s, Timeouts);
    return *bare;
}

// One operation each, kept out of line so that an instruction count can pick them out (see the top).
template <class Bare>
[[gnu::noinline]] Item BareReadOp(Bare& bare) {
    return bare.Read(RandomId());
}

// Draws the id inside the operation as BareReadOp does, so that this cost is in both figures.
[[gnu::noinline]] Item LayerReadOp(Server& s) { return s.layer->Model<Item>().Where("id = ?", RandomId()).First(); }

template <class Bare>
[[gnu::noinline]] std::uint64_t BareInsertOp(Bare& bare, std::int64_t n) {
    return bare.Insert("written", n, 1.5);
}

// The times are left unset for the layer to fill in, and Create writes the generated id back into
// w.
[[gnu::noinline]] std::uint64_t LayerInsertOp(Server& s, std::int64_t n) {
    Write w;
    w.Name = "written";
    w.Qty = n;
    w.Price = 1.5;
    s.layer->Model<Write>().Create(w);
    return w.ID;
}

template <class Bare, bool Timeouts = false>
void BM_BareRead(benchmark::State& state, sql::Dialect d) {
    Server& s = Setup(d);
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    Bare& bare = BareFor<Bare, Timeouts>(s);
    for (auto _ : state) benchmark::DoNotOptimize(BareReadOp(bare));
}

void BM_LayerRead(benchmark::State& state, sql::Dialect d) {
    Server& s = Setup(d);
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    for (auto _ : state) benchmark::DoNotOptimize(LayerReadOp(s));
}

template <class Bare, bool Timeouts = false>
void BM_BareInsert(benchmark::State& state, sql::Dialect d) {
    Server& s = Setup(d);
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    Bare& bare = BareFor<Bare, Timeouts>(s);
    // Counts within this thread only, so with 16 threads the same quantities are written by
    // several of them.
    std::int64_t n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(BareInsertOp(bare, ++n));
}

void BM_LayerInsert(benchmark::State& state, sql::Dialect d) {
    Server& s = Setup(d);
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    std::int64_t n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(LayerInsertOp(s, ++n));
}

void Register() {
    using sql::Dialect;
    const std::string fixed = Env("SQL_BENCH_ITERATIONS");
    auto add = [&](const char* name, auto fn, Dialect d) {
        // Measured in wall-clock time, because most of an operation is spent waiting for the
        // server and CPU time would leave that out.
        auto* b = benchmark::RegisterBenchmark(name, fn, d)->Threads(1)->Threads(16)->UseRealTime();
        // Either a minimum time or a fixed count is set, since the library does not accept both
        // for one benchmark.
        if (fixed.empty())
            b->MinTime(2.0);
        else
            b->Iterations(std::stoll(fixed));
    };
    add("MariaDB/Read/bare", BM_BareRead<BareMy>, Dialect::MySQL);
    add("MariaDB/Read/bare_timeouts", BM_BareRead<BareMy, true>, Dialect::MySQL);
    add("MariaDB/Read/layer", BM_LayerRead, Dialect::MySQL);
    add("MariaDB/Insert/bare", BM_BareInsert<BareMy>, Dialect::MySQL);
    add("MariaDB/Insert/bare_timeouts", BM_BareInsert<BareMy, true>, Dialect::MySQL);
    add("MariaDB/Insert/layer", BM_LayerInsert, Dialect::MySQL);
    add("PostgreSQL/Read/bare", BM_BareRead<BarePg>, Dialect::Postgres);
    add("PostgreSQL/Read/layer", BM_LayerRead, Dialect::Postgres);
    add("PostgreSQL/Insert/bare", BM_BareInsert<BarePg>, Dialect::Postgres);
    add("PostgreSQL/Insert/layer", BM_LayerInsert, Dialect::Postgres);
}

}  // namespace

// The rows must be registered before RunSpecifiedBenchmarks chooses among them, and Teardown comes
// after it, when no benchmark thread uses the servers any more.
int main(int argc, char** argv) {
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Teardown();
    return 0;
}
