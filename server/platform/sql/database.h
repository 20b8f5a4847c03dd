#pragma once
// The database handle services hold, transactions, raw statements and the SQL trace. Record queries
// (Model<T>()) are in query.h; include "platform/sql/sql.h" for everything.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/record/schema.h"
#include "platform/sql/args.h"
#include "platform/sql/driver.h"

namespace sql {

// "record not found": First/Take/Last found no row. Callers test for it to tell absence from failure.
class NotFound : public Error {
public:
    NotFound() : Error("record not found") {}
};

// An update or delete without any condition: refused rather than touching every row.
class MissingWhere : public Error {
public:
    MissingWhere() : Error("WHERE conditions required") {}
};

// A column name that is not one of the allowed columns (order, pluck, update).
class InvalidColumn : public Error {
public:
    using Error::Error;
};

bool IsNotFound(const std::exception& e);

// Which statements reach the trace hook: Silent none, Error failed ones, Warn failed and slow ones, Info all.
enum class LogLevel { Silent, Error, Warn, Info };

// "silent"/"Silent", "error"/"Error", "warn"/"Warn"; anything else is Info.
LogLevel ParseLogLevel(std::string_view text);

// One statement as the trace hook sees it. `sql` keeps its `?` placeholders: parameter values are never
// handed to the log (they may be passwords).
struct Trace {
    std::string_view sql;
    std::chrono::microseconds elapsed{0};
    std::int64_t rows = -1;  // affected or returned rows; -1 when the statement failed
    const std::exception* error = nullptr;
    bool slow = false;
    LogLevel level = LogLevel::Info;  // Error: failed, Warn: slow, Info: otherwise
};

// Called concurrently from every thread that runs statements.
using TraceHook = std::function<void(const Trace&)>;

// The usual one-line form: "[1.234ms] [rows:1] SELECT ...", preceded by the error text or
// "SLOW SQL >= 200ms" and a line feed for failed and slow statements.
std::string FormatTrace(const Trace& t, std::chrono::milliseconds slow_threshold);

struct Options {
    record::Naming naming;
    std::string table_options;  // appended to MySQL CREATE TABLE, e.g. "ENGINE=InnoDB"
    PoolOptions pool;
    LogLevel log_level = LogLevel::Silent;
    std::chrono::milliseconds slow_threshold{200};
    TraceHook trace;
    int default_string_size = 191;  // MySQL varchar length of strings declared without a size
};

// What SQL generation needs to know about the target database.
struct Context {
    Dialect dialect = Dialect::MySQL;
    const Options* options = nullptr;
    std::string Table(const record::RecordInfo& info) const { return info.TableName(options->naming); }
};

// SQL text with `?` placeholders and its parameters.
struct Statement {
    std::string sql;
    std::vector<Value> params;
};

// Appends `text` to the statement, replacing each `?` outside quotes with the next argument (a list becomes
// "(?,?,...)"); throws Error when the counts differ.
void AppendExpanded(Statement& st, std::string_view text, const std::vector<Arg>& args);

class Tx;
template <class T>
class Query;

// Runs statements: a Database (a pooled connection per statement) or a Tx (its own connection). Queries are
// written once against Executor& and run on either.
class Executor {
public:
    virtual ~Executor() = default;
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    const Context& context() const { return ctx_; }
    Dialect dialect() const { return ctx_.dialect; }

    // Raw statements with `?` placeholders; arguments are always bound as parameters.
    template <class... A>
    ExecResult Exec(std::string_view sql, A&&... args) {
        return ExecStatement(Expand(sql, detail::ToArgs(std::forward<A>(args)...)));
    }
    template <class... A>
    Rows Raw(std::string_view sql, A&&... args) {
        return QueryStatement(Expand(sql, detail::ToArgs(std::forward<A>(args)...)));
    }
    // A raw query whose result columns are matched to T's columns by name.
    template <class T, class... A>
    std::vector<T> RawFind(std::string_view sql, A&&... args);

    ExecResult ExecStatement(const Statement& st);
    Rows QueryStatement(const Statement& st);

    // Quotes a name for splicing into raw SQL (names from records or requests, never values).
    std::string Ident(std::string_view name) const;

    // A query over the records of T (defined in query.h).
    template <class T>
    Query<T> Model();

    // Starts a transaction (on a Tx: a savepoint inside it).
    Tx Begin();
    // Runs fn(Tx&) in a transaction: committed when fn returns, rolled back when it throws (the exception goes
    // on) or when fn called Rollback().
    template <class F>
    decltype(auto) Transaction(F&& fn);

    // Is this a transaction? Multi-statement writes open their own transaction only when not.
    virtual bool InTransaction() const = 0;

protected:
    explicit Executor(Context ctx) : ctx_(ctx) {}
    Executor(Executor&&) = default;
    static Statement Expand(std::string_view sql, const std::vector<Arg>& args) {
        Statement st;
        AppendExpanded(st, sql, args);
        return st;
    }

    virtual Rows DoQuery(const Statement& st) = 0;
    virtual ExecResult DoExec(const Statement& st) = 0;
    virtual Tx DoBegin() = 0;
    void Report(std::string_view sql, std::chrono::steady_clock::duration elapsed, std::int64_t rows,
                const std::exception* error) const;

    Context ctx_;
};

class Database;

class Tx final : public Executor {
public:
    Tx(Tx&& other) noexcept;
    Tx& operator=(Tx&&) = delete;
    // Rolls back unless committed.
    ~Tx() override;

    void Commit();
    void Rollback();
    bool active() const { return active_; }
    bool InTransaction() const override { return true; }

private:
    friend class Database;
    Tx(std::shared_ptr<const void> keep, Context ctx, Lease lease);
    Tx(std::shared_ptr<const void> keep, Context ctx, Connection* conn, std::string savepoint);
    Rows DoQuery(const Statement& st) override;
    ExecResult DoExec(const Statement& st) override;
    Tx DoBegin() override;
    void Finish(bool commit);
    void Run(std::string_view sql);

    std::shared_ptr<const void> keep_;  // keeps the Database's state alive
    Lease lease_;                       // top-level transaction only
    Connection* conn_ = nullptr;
    std::string savepoint_;  // nested transaction only
    bool active_ = false;
    int savepoints_ = 0;
};

// The handle services hold (shared_ptr): a pool, the dialect, naming and table options, the trace.
// Thread-safe.
class Database final : public Executor {
public:
    // Opens the pool (one connection at once, so a bad address or password fails here); throws ConnectionError
    // or Error.
    static std::shared_ptr<Database> Open(Dialect dialect, std::string dsn, Options options = {});
    ~Database() override;

    // Closes idle connections and refuses further statements.
    void Close();
    const Options& options() const;
    Pool& pool() const;
    std::string ServerVersion();
    bool InTransaction() const override { return false; }

private:
    struct State;
    explicit Database(std::shared_ptr<State> state);
    Rows DoQuery(const Statement& st) override;
    ExecResult DoExec(const Statement& st) override;
    Tx DoBegin() override;

    std::shared_ptr<State> state_;
};

template <class F>
decltype(auto) Executor::Transaction(F&& fn) {
    Tx tx = Begin();
    using R = std::invoke_result_t<F&, Tx&>;
    if constexpr (std::is_void_v<R>) {
        fn(tx);
        if (tx.active()) tx.Commit();
    } else {
        R result = fn(tx);
        if (tx.active()) tx.Commit();
        return result;
    }
}

}  // namespace sql
