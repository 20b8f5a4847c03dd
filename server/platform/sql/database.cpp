/*
 * Runs SQL through two kinds of Executor: a Database, which leases a pooled connection for each
 * statement, and a Tx, which stays on one connection until it ends. ExecStatement and
 * QueryStatement add timing and tracing around DoExec and DoQuery, which each kind supplies. A Tx
 * begun on a Database owns its lease; one begun on another Tx borrows that connection, holds no
 * lease and works with a savepoint. On a ConnectionError the holder of the lease discards it
 * before the exception goes on to the caller.
 */
#include "platform/sql/database.h"

#include <cstdio>

#include "platform/sql/naming.h"

namespace sql {

bool IsNotFound(const std::exception& e) { return dynamic_cast<const NotFound*>(&e) != nullptr; }

// Matches the lower-case and capitalised spellings only; other text, the empty string included,
// gives Info.
LogLevel ParseLogLevel(std::string_view t) {
    if (t == "silent" || t == "Silent") return LogLevel::Silent;
    if (t == "error" || t == "Error") return LogLevel::Error;
    if (t == "warn" || t == "Warn") return LogLevel::Warn;
    return LogLevel::Info;
}

std::string FormatTrace(const Trace& t, std::chrono::milliseconds slow_threshold) {
    char head[96];
    const double ms = static_cast<double>(t.elapsed.count()) / 1000.0;
    // A negative count means the number of rows is unknown, which is how failed statements are
    // reported.
    if (t.rows < 0)
        std::snprintf(head, sizeof head, "[%.3fms] [rows:-] ", ms);
    else
        std::snprintf(head, sizeof head, "[%.3fms] [rows:%lld] ", ms, static_cast<long long>(t.rows));
    std::string out;
    // An error takes the first line even when the statement was slow as well.
    if (t.error) {
        out.append(t.error->what());
        out.push_back('\n');
    } else if (t.slow) {
        out.append("SLOW SQL >= ").append(std::to_string(slow_threshold.count())).append("ms\n");
    }
    out.append(head);
    out.append(t.sql);
    return out;
}

// Copies `text` and swaps each `?` outside quotes for its argument. "id IN ? AND x = ?" with a
// list of 1 and 2 and the value 5 becomes "id IN (?,?) AND x = ?" with params 1, 2, 5. It appends
// to what `st` already holds, and a count mismatch throws after part of the text has been added,
// so `st` should not be used then.
void AppendExpanded(Statement& st, std::string_view text, const std::vector<Arg>& args) {
    std::size_t next = 0;
    char quote = 0;
    st.sql.reserve(st.sql.size() + text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            st.sql.push_back(c);
            // The character after a backslash is copied unread, so in 'it\'s ?' the middle quote
            // does not end the literal.
            if (c == '\\' && quote == '\'' && i + 1 < text.size()) {
                st.sql.push_back(text[++i]);
            } else if (c == quote) {
                // A doubled quote closes here and reopens on the next character, so the text after
                // it still counts as quoted.
                quote = 0;
            }
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            quote = c;
            st.sql.push_back(c);
            continue;
        }
        if (c != '?') {
            st.sql.push_back(c);
            continue;
        }
        if (next >= args.size())
            throw Error("statement has more placeholders than arguments (" + std::to_string(args.size()) + ")");
        const Arg& a = args[next++];
        if (auto v = std::get_if<Value>(&a)) {
            st.sql.push_back('?');
            st.params.push_back(*v);
        } else {
            const auto& items = std::get<List>(a).items;
            // No parameter is added for an empty list. NOT IN (NULL) matches no rows either, so
            // callers that negate an empty list must handle it themselves.
            if (items.empty()) {
                st.sql.append("(NULL)");
            } else {
                st.sql.push_back('(');
                for (std::size_t k = 0; k < items.size(); ++k) {
                    if (k) st.sql.push_back(',');
                    st.sql.push_back('?');
                    st.params.push_back(items[k]);
                }
                st.sql.push_back(')');
            }
        }
    }
    // Surplus arguments are an error too, as they point to a `?` that is missing or sits inside
    // quotes.
    if (next != args.size())
        throw Error("statement has " + std::to_string(next) + " placeholders but " + std::to_string(args.size()) +
                    " arguments");
}

// --- Executor ------------------------------------------------------------------------------------------------

namespace {
// Is there a trace hook that wants statements? Untraced statements are not timed.
bool Traced(const Context& c) { return c.options->log_level != LogLevel::Silent && c.options->trace; }
}  // namespace

void Executor::Report(std::string_view sql, std::chrono::steady_clock::duration elapsed, std::int64_t rows,
                      const std::exception* error) const {
    const Options& o = *ctx_.options;
    if (o.log_level == LogLevel::Silent || !o.trace) return;
    Trace t;
    t.sql = sql;
    t.elapsed = std::chrono::duration_cast<std::chrono::microseconds>(elapsed);
    t.rows = rows;
    t.error = error;
    t.slow = elapsed >= o.slow_threshold;
    // A failed statement is reported as Error even if it was slow too.
    t.level = error ? LogLevel::Error : t.slow ? LogLevel::Warn : LogLevel::Info;
    // Relies on LogLevel values rising with verbosity: a statement is passed on only when its
    // level does not exceed the configured one.
    if (static_cast<int>(t.level) > static_cast<int>(o.log_level)) return;
    try {
        o.trace(t);
    } catch (...) {
        // A failing log sink must not turn a successful statement into a failed one.
    }
}

// Reports success and failure alike, then rethrows the original exception, so callers can still
// tell a ConnectionError from other errors.
ExecResult Executor::ExecStatement(const Statement& st) {
    if (!Traced(ctx_)) return DoExec(st);
    const auto start = std::chrono::steady_clock::now();
    try {
        ExecResult r = DoExec(st);
        Report(st.sql, std::chrono::steady_clock::now() - start, static_cast<std::int64_t>(r.affected_rows), nullptr);
        return r;
    } catch (const std::exception& e) {
        Report(st.sql, std::chrono::steady_clock::now() - start, -1, &e);
        throw;
    }
}

// Works like ExecStatement, but the traced count is the number of rows returned.
Rows Executor::QueryStatement(const Statement& st) {
    if (!Traced(ctx_)) return DoQuery(st);
    const auto start = std::chrono::steady_clock::now();
    try {
        Rows r = DoQuery(st);
        Report(st.sql, std::chrono::steady_clock::now() - start, static_cast<std::int64_t>(r.size()), nullptr);
        return r;
    } catch (const std::exception& e) {
        Report(st.sql, std::chrono::steady_clock::now() - start, -1, &e);
        throw;
    }
}

std::string Executor::Ident(std::string_view name) const { return QuoteIdent(ctx_.dialect, name); }

Tx Executor::Begin() { return DoBegin(); }

// --- Tx ------------------------------------------------------------------------------------------------------

Tx::Tx(std::shared_ptr<const void> keep, Context ctx, Lease lease)
    : Executor(ctx), keep_(std::move(keep)), lease_(std::move(lease)) {
    conn_ = &*lease_;
    // Set before BEGIN because Run ends in DoExec, which refuses to work on an inactive
    // transaction.
    active_ = true;
    try {
        Run("BEGIN");
    } catch (...) {
        // The destructor does not run when a constructor throws, so the lease is dealt with here.
        // Whether the server opened the transaction is unknown, hence the discard.
        active_ = false;
        lease_.discard();
        throw;
    }
}

// lease_ stays empty: the outer Tx owns the connection and must outlive this one, which keeps only
// a pointer to it.
Tx::Tx(std::shared_ptr<const void> keep, Context ctx, Connection* conn, std::string savepoint)
    : Executor(ctx), keep_(std::move(keep)), conn_(conn), savepoint_(std::move(savepoint)) {
    active_ = true;
    try {
        Run("SAVEPOINT " + savepoint_);
    } catch (...) {
        active_ = false;
        throw;
    }
}

Tx::Tx(Tx&& o) noexcept
    : Executor(std::move(o)),
      keep_(std::move(o.keep_)),
      lease_(std::move(o.lease_)),
      conn_(o.conn_),
      savepoint_(std::move(o.savepoint_)),
      active_(o.active_),
      savepoints_(o.savepoints_) {
    // The source must not roll back in its destructor what the new object now owns.
    o.active_ = false;
    o.conn_ = nullptr;
}

// Rolls back a transaction that was neither committed nor rolled back, for example when an
// exception leaves the scope. Nothing may escape, as a throwing destructor would end the process.
Tx::~Tx() {
    if (!active_) return;
    try {
        Finish(false);
    } catch (...) {
        // The connection is in an unknown state: never hand it to another user.
        if (lease_) lease_.discard();
    }
}

void Tx::Run(std::string_view sql) {
    Statement st;
    st.sql.assign(sql);
    ExecStatement(st);
}

void Tx::Finish(bool commit) {
    if (!active_) throw Error("transaction already finished");
    // active_ is cleared on leaving and not before Run, since DoExec needs it to be true.
    // Afterwards the destructor does nothing and a second Commit or Rollback throws.
    struct Done {  // finished whether the statement succeeds or not
        bool& active;
        ~Done() { active = false; }
    } done{active_};
    // An empty savepoint name marks the outermost transaction.
    if (savepoint_.empty()) {
        Run(commit ? "COMMIT" : "ROLLBACK");
        // Skipped when the statement throws, so lease_ is still held and the callers can discard
        // it.
        lease_ = Lease();  // back to the pool
    } else {
        Run(commit ? "RELEASE SAVEPOINT " + savepoint_ : "ROLLBACK TO SAVEPOINT " + savepoint_);
    }
}

void Tx::Commit() {
    try {
        Finish(true);
    } catch (...) {
        // After a failed COMMIT the state of the connection is unknown, so it is discarded and
        // given up at once. A nested transaction has no lease and only passes the error on.
        if (lease_) {
            lease_.discard();
            lease_ = Lease();
        }
        throw;
    }
}

void Tx::Rollback() { Finish(false); }

Rows Tx::DoQuery(const Statement& st) {
    if (!active_) throw Error("transaction already finished");
    try {
        return conn_->Query(st.sql, st.params);
    } catch (const ConnectionError&) {
        // Marks the broken connection while the lease is still held; a nested transaction has none
        // to mark.
        if (lease_) lease_.discard();
        throw;
    }
}

ExecResult Tx::DoExec(const Statement& st) {
    if (!active_) throw Error("transaction already finished");
    try {
        return conn_->Exec(st.sql, st.params);
    } catch (const ConnectionError&) {
        if (lease_) lease_.discard();
        throw;
    }
}

// The counter gives successive savepoints of this Tx different names: sp1, then sp2 if it starts
// from 0. The new Tx shares conn_ and keep_.
Tx Tx::DoBegin() {
    if (!active_) throw Error("transaction already finished");
    return Tx(keep_, ctx_, conn_, "sp" + std::to_string(++savepoints_));
}

// --- Database ------------------------------------------------------------------------------------------------

struct Database::State {
    // Held by shared_ptr and also passed to each Tx as keep_, so options and pool outlive the
    // Database object while a transaction is open.
    Dialect dialect;
    Options options;
    std::shared_ptr<Pool> pool;
};

namespace {
// Goes by a list of allowed characters, so quotes, semicolons, commas and hyphens are refused. An
// empty string passes.
void CheckTableOptions(std::string_view s) {
    for (char c : s) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '=' || c == ' ';
        if (!ok) throw Error("table options may hold only letters, digits, '_', '=' and spaces");
    }
}
}  // namespace

std::shared_ptr<Database> Database::Open(Dialect dialect, std::string dsn, Options options) {
    // Checked first, so bad options fail before a pool is opened.
    CheckTableOptions(options.table_options);
    auto state = std::make_shared<State>();
    state->dialect = dialect;
    // Has to come before the move below, because it still reads options.pool.
    state->pool = Pool::Open(dialect, std::move(dsn), options.pool);
    state->options = std::move(options);
    return std::shared_ptr<Database>(new Database(std::move(state)));
}

// The Executor base is built before state_ takes over the pointer, so `state` can still be read
// there. The context points to the options inside the heap-held State, whose address does not
// change with the move.
Database::Database(std::shared_ptr<State> state)
    : Executor(Context{state->dialect, &state->options}), state_(std::move(state)) {}

Database::~Database() = default;

void Database::Close() { state_->pool->Close(); }

const Options& Database::options() const { return state_->options; }

Pool& Database::pool() const { return *state_->pool; }

std::string Database::ServerVersion() {
    Lease lease = state_->pool->Acquire();
    return lease->ServerVersion();
}

// The lease lasts for this one statement, so two calls in a row may run on different connections.
// Whatever depends on session state or must stay together needs a Tx.
Rows Database::DoQuery(const Statement& st) {
    Lease lease = state_->pool->Acquire();
    try {
        return lease->Query(st.sql, st.params);
    } catch (const ConnectionError&) {
        lease.discard();
        throw;
    }
}

ExecResult Database::DoExec(const Statement& st) {
    Lease lease = state_->pool->Acquire();
    try {
        return lease->Exec(st.sql, st.params);
    } catch (const ConnectionError&) {
        lease.discard();
        throw;
    }
}

// Hands the lease over to the Tx, which occupies a pooled connection until it finishes.
Tx Database::DoBegin() { return Tx(state_, ctx_, state_->pool->Acquire()); }

}  // namespace sql
