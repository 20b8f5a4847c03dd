/*
 * Lends database sessions out as Lease objects and keeps returned ones for reuse. Acquire takes an
 * idle connection, opens a new one while the limit allows it, or waits on the condition variable;
 * a Lease hands its connection back through Return when it is destroyed or assigned over. The
 * counters, options and idle queue sit in Pool::State under one mutex, which is not held during
 * the slow work of connecting, pinging and closing. A Lease shares ownership of its Pool, so the
 * pool outlives its leases.
 */
#include "platform/sql/driver.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace sql {

namespace {

std::unique_ptr<Connection> Connect(Dialect dialect, const std::string& dsn) {
    return dialect == Dialect::MySQL ? ConnectMySQL(dsn) : ConnectPostgres(dsn);
}

// The connection this thread last gave back, and to which pool: handed to it again when still idle, so that a
// thread keeps working on the session (and the memory) it used last instead of one another thread just left.
// Only compared, never followed: it may be gone.
struct LastReturned {
    const void* pool = nullptr;
    const Connection* conn = nullptr;
};
thread_local LastReturned last_returned;

}  // namespace

struct Pool::State {
    struct Idle {
        std::unique_ptr<Connection> conn;
        std::chrono::steady_clock::time_point since;
    };

    std::string dsn;
    PoolOptions options;
    mutable std::mutex mu;
    std::condition_variable cv;
    std::deque<Idle> idle;  // most recently returned at the back
    // Raised before connecting starts, so the limit also holds while several threads connect at
    // once with the mutex released.
    int open = 0;           // idle + in use + being opened
    int in_use = 0;
    // Counts Acquire calls that had to wait, once per call however often they wake.
    std::uint64_t waits = 0;
    bool closed = false;

    // Call with mu held. A max_open of zero or less means no limit.
    bool HasRoom() const { return options.max_open <= 0 || open < options.max_open; }
};

// ---------------------------------------------------------------------------------------------------------------

Lease::Lease(Lease&& other) noexcept
    : pool_(std::move(other.pool_)), conn_(std::move(other.conn_)), broken_(other.broken_) {
    other.broken_ = false;
}

Lease& Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        // Gives back the connection held so far; destroying it without Return would leave in_use
        // and open too high.
        if (pool_ && conn_) pool_->Return(std::move(conn_), broken_);
        pool_ = std::move(other.pool_);
        conn_ = std::move(other.conn_);
        broken_ = other.broken_;
        other.broken_ = false;
    }
    return *this;
}

Lease::~Lease() {
    if (pool_ && conn_) pool_->Return(std::move(conn_), broken_);
}

// ---------------------------------------------------------------------------------------------------------------

Pool::Pool(Dialect dialect, std::string dsn, PoolOptions options)
    : dialect_(dialect), state_(std::make_unique<State>()) {
    state_->dsn = std::move(dsn);
    state_->options = options;
    // Idle connections count as open, so a larger idle limit could not be reached: max_open 5 with
    // max_idle 10 gives 5.
    if (options.max_open > 0 && options.max_idle > options.max_open) state_->options.max_idle = options.max_open;
}

std::shared_ptr<Pool> Pool::Open(Dialect dialect, std::string dsn, PoolOptions options) {
    std::shared_ptr<Pool> pool(new Pool(dialect, std::move(dsn), options));
    // Fails here, with the driver's text, on a bad address, password or database.
    auto conn = Connect(dialect, pool->state_->dsn);
    std::lock_guard lock(pool->state_->mu);
    // Without idle slots the first connection closes at the end of this function and open stays 0.
    if (pool->state_->options.max_idle > 0) {
        pool->state_->idle.push_back({std::move(conn), std::chrono::steady_clock::now()});
        pool->state_->open = 1;
    }
    return pool;
}

Pool::~Pool() { Close(); }

Lease Pool::Acquire() {
    State& s = *state_;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool waited = false;
    std::unique_lock lock(s.mu);
    for (;;) {
        // Tested on each pass, so a waiter woken by Close throws instead of waiting on.
        if (s.closed) throw Error("pool is closed");
        if (!s.idle.empty()) {
            // The most recently returned one, unless this thread's own last one is idle too.
            auto pick = s.idle.end() - 1;
            if (last_returned.pool == this && pick->conn.get() != last_returned.conn) {
                for (auto it = s.idle.begin(); it != pick; ++it)
                    if (it->conn.get() == last_returned.conn) {
                        pick = it;
                        break;
                    }
            }
            State::Idle item = std::move(*pick);
            s.idle.erase(pick);
            ++s.in_use;
            bool check = std::chrono::steady_clock::now() - item.since >= s.options.ping_after_idle;
            if (check) {
                // A ping is a round trip to the server. The connection is already out of the
                // queue, so other threads can use the pool meanwhile.
                lock.unlock();
                bool alive = item.conn->Ping();
                if (!alive) {
                    item.conn.reset();
                    lock.lock();
                    --s.in_use;
                    --s.open;
                    s.cv.notify_one();
                    continue;
                }
            }
            Lease lease;
            lease.pool_ = shared_from_this();
            lease.conn_ = std::move(item.conn);
            return lease;
        }
        if (s.HasRoom()) {
            // Takes the slot before unlocking, so that two threads cannot both get the last one; a
            // failed connect gives it back.
            ++s.open;
            ++s.in_use;
            lock.unlock();
            std::unique_ptr<Connection> conn;
            try {
                conn = Connect(dialect_, s.dsn);
            } catch (...) {
                lock.lock();
                --s.open;
                --s.in_use;
                s.cv.notify_one();
                throw;
            }
            Lease lease;
            lease.pool_ = shared_from_this();
            lease.conn_ = std::move(conn);
            return lease;
        }
        if (!waited) {
            ++s.waits;
            waited = true;
            // Set at the first wait and then kept, so repeated wake-ups do not stretch the total
            // time.
            deadline = std::chrono::steady_clock::now() + s.options.acquire_timeout;
        }
        // A timeout alone is not a failure: if a connection or room turned up meanwhile, the loop
        // goes round and takes it.
        if (s.cv.wait_until(lock, *deadline) == std::cv_status::timeout && s.idle.empty() && !s.HasRoom() &&
            !s.closed) {
            throw Error("pool exhausted: no connection free within " +
                        std::to_string(s.options.acquire_timeout.count()) + " ms (" + std::to_string(s.open) +
                        " open)");
        }
    }
}

void Pool::Return(std::unique_ptr<Connection> conn, bool broken) {
    State& s = *state_;
    std::unique_lock lock(s.mu);
    --s.in_use;
    // open still counts this connection. When the limit falls from 10 to 4 with 8 in use, the
    // returns at 8, 7, 6 and 5 open are dropped and the one at 4 may stay.
    bool keep = !broken && !conn->broken() && !s.closed && int(s.idle.size()) < s.options.max_idle &&
                (s.options.max_open <= 0 || s.open <= s.options.max_open);
    if (keep) {
        last_returned = {this, conn.get()};
        s.idle.push_back({std::move(conn), std::chrono::steady_clock::now()});
    } else {
        --s.open;
    }
    s.cv.notify_one();
    lock.unlock();
    // A dropped connection closes here, outside the lock: closing talks to the server.
    conn.reset();
}

void Pool::SetMaxOpen(int n) {
    // Declared outside the locked block, so the connections in it close after the mutex is
    // released.
    std::deque<State::Idle> dropped;
    {
        std::lock_guard lock(state_->mu);
        State& s = *state_;
        s.options.max_open = n;
        if (n > 0 && s.options.max_idle > n) s.options.max_idle = n;
        // Takes the longest idle ones from the front. Connections in use above the limit are left
        // for Return to drop.
        while (!s.idle.empty() && ((n > 0 && s.open > n) || int(s.idle.size()) > s.options.max_idle)) {
            dropped.push_back(std::move(s.idle.front()));
            s.idle.pop_front();
            --s.open;
        }
        // A higher limit may make room for several waiters at once.
        s.cv.notify_all();
    }
}

void Pool::SetMaxIdle(int n) {
    std::deque<State::Idle> dropped;
    {
        std::lock_guard lock(state_->mu);
        State& s = *state_;
        if (s.options.max_open > 0 && n > s.options.max_open) n = s.options.max_open;
        s.options.max_idle = n;
        while (int(s.idle.size()) > std::max(n, 0)) {
            dropped.push_back(std::move(s.idle.front()));
            s.idle.pop_front();
            --s.open;
        }
    }
}

// Connections on loan are not touched: Return sees closed and drops them. A second call finds an
// empty queue.
void Pool::Close() {
    std::deque<State::Idle> dropped;
    {
        std::lock_guard lock(state_->mu);
        State& s = *state_;
        s.closed = true;
        s.open -= int(s.idle.size());
        dropped.swap(s.idle);
        s.cv.notify_all();
    }
}

Pool::Stats Pool::stats() const {
    std::lock_guard lock(state_->mu);
    return Stats{state_->open, int(state_->idle.size()), state_->in_use, state_->waits};
}

}  // namespace sql
