// MySQL / MariaDB over MariaDB Connector/C, with server-side prepared statements cached per connection.
#include "platform/sql/driver.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/sql/detail_sql.h"
#include "platform/text/text.h"

namespace sql {
namespace detail {

namespace {

// Go-style durations as used in DSNs: "30s", "500ms", "1m30s", "2h". Whole seconds, at least 1 when non-zero.
std::chrono::seconds ParseDuration(const std::string& key, std::string_view s) {
    using namespace std::chrono;
    // Each turn of the loop takes one number and the unit after it and adds them up in
    // milliseconds. "1m30s" gives 60000 + 30000 = 90000, so 90 seconds. A number with no unit,
    // such as "30", leaves the unit empty and throws.
    double total_ms = 0;
    std::size_t pos = 0;
    if (s.empty()) throw Error("mysql dsn: empty " + key);
    while (pos < s.size()) {
        std::size_t start = pos;
        while (pos < s.size() && ((s[pos] >= '0' && s[pos] <= '9') || s[pos] == '.')) ++pos;
        double num = 0;
        auto r = std::from_chars(s.data() + start, s.data() + pos, num);
        // The second test demands that the whole run of digits and dots is one number: "1.2.3s"
        // stops after "1.2" and is rejected.
        if (r.ec != std::errc{} || r.ptr != s.data() + pos) throw Error("mysql dsn: invalid " + key);
        std::size_t ustart = pos;
        while (pos < s.size() && !((s[pos] >= '0' && s[pos] <= '9') || s[pos] == '.')) ++pos;
        std::string_view unit = s.substr(ustart, pos - ustart);
        if (unit == "ms")
            total_ms += num;
        else if (unit == "s")
            total_ms += num * 1000;
        else if (unit == "m")
            total_ms += num * 60000;
        else if (unit == "h")
            total_ms += num * 3600000;
        else if (unit == "us" || unit == "µs")
            total_ms += num / 1000;
        else if (unit == "ns")
            total_ms += num / 1e6;
        else
            throw Error("mysql dsn: invalid " + key);
    }
    if (total_ms <= 0) return seconds{0};
    // Fractions round up, so a short timeout never turns into 0, which the connection takes as not
    // set: 1500 ms gives 2499 / 1000, cut to 2. A sum below one millisecond can still cut to 0
    // here, hence the lower bound of 1.
    return seconds{std::max<long long>(1, static_cast<long long>((total_ms + 999) / 1000))};
}

}  // namespace

// Splits the DSN into credentials, address and the rest from '/' on, then reads the database name
// and options from the rest. Parts that are absent keep the defaults of MySQLConfig; malformed
// ones throw Error. For "app:p@ss@tcp(db:3307)/shop" the network part is found at index 9, so the
// credentials are "app:p@ss", the host is "db", the port 3307 and the database "shop".
MySQLConfig ParseMySQLDsn(std::string_view dsn) {
    MySQLConfig cfg;
    // The network part "@tcp(" / "@unix(": the last one wins, so a password may contain '@', ':' and even "tcp(".
    std::size_t net_at = std::string_view::npos;
    std::size_t net_len = 0;
    for (std::string_view net : {"tcp(", "unix("}) {
        for (std::size_t p = dsn.find(net); p != std::string_view::npos; p = dsn.find(net, p + 1)) {
            // A match counts only at the very start or right after '@', so "tcp(" in the middle of
            // a password is passed over. Comparing with net_at keeps the rightmost match across
            // both kinds, whichever is searched first.
            if ((p == 0 || dsn[p - 1] == '@') && (net_at == std::string_view::npos || p > net_at)) {
                net_at = p;
                net_len = net.size();
            }
        }
    }
    std::string_view creds;
    std::string_view rest;
    if (net_at != std::string_view::npos) {
        // The '@' before the network part belongs to neither side, hence the - 1. At position 0
        // there is no '@' and there are no credentials.
        creds = net_at == 0 ? std::string_view{} : dsn.substr(0, net_at - 1);
        // net_len counts the '(' as well, so one less leaves just "tcp" or "unix".
        cfg.net = std::string(dsn.substr(net_at, net_len - 1));
        std::size_t close = dsn.find(')', net_at + net_len);
        if (close == std::string_view::npos) throw Error("mysql dsn: missing ')' after the address");
        std::string_view addr = dsn.substr(net_at + net_len, close - net_at - net_len);
        if (cfg.net == "unix") {
            if (addr.empty()) throw Error("mysql dsn: empty socket path");
            cfg.socket = std::string(addr);
            cfg.host = "localhost";
        } else if (!addr.empty()) {
            // Host and port stay empty unless the address names them, and an empty one leaves the
            // default in cfg untouched: "db:" sets only the host, ":3307" only the port.
            std::string_view host = addr;
            std::string_view port;
            if (addr.front() == '[') {  // [v6]:port
                std::size_t bracket = addr.find(']');
                if (bracket == std::string_view::npos) throw Error("mysql dsn: missing ']' in the address");
                // For "[::1]:3307" the bracket is at index 4, so the host is the 3 characters
                // "::1" and the port starts at index 6. Without brackets the last ':' is taken as
                // the separator, which is why an IPv6 address with a port needs them.
                host = addr.substr(1, bracket - 1);
                if (bracket + 1 < addr.size()) {
                    if (addr[bracket + 1] != ':') throw Error("mysql dsn: malformed address");
                    port = addr.substr(bracket + 2);
                }
            } else if (std::size_t colon = addr.rfind(':'); colon != std::string_view::npos) {
                host = addr.substr(0, colon);
                port = addr.substr(colon + 1);
            }
            if (!port.empty()) {
                unsigned p = 0;
                auto r = std::from_chars(port.data(), port.data() + port.size(), p);
                // Trailing characters, signs, overflow, 0 and anything above 65535 are all
                // refused, so cfg.port is a usable TCP port whenever it is set here.
                if (r.ec != std::errc{} || r.ptr != port.data() + port.size() || p == 0 || p > 65535)
                    throw Error("mysql dsn: invalid port \"" + std::string(port) + "\"");
                cfg.port = p;
            }
            if (!host.empty()) cfg.host = std::string(host);
        }
        rest = dsn.substr(close + 1);
    } else {
        // "user:pass@/db" (default address) or "/db".
        std::size_t slash = dsn.find('/');
        // Looks for the last '@' at or before the first '/'. In "user@host/db" that leaves
        // "host/db" as the rest, which the check for a leading '/' rejects: a host has to be
        // written inside "tcp(...)".
        std::size_t at = slash == std::string_view::npos ? std::string_view::npos : dsn.rfind('@', slash);
        // A '/' inside the password: take the last "@/" instead.
        if (std::size_t last = dsn.rfind("@/"); last != std::string_view::npos) at = last;
        if (at != std::string_view::npos) {
            creds = dsn.substr(0, at);
            rest = dsn.substr(at + 1);
        } else {
            rest = dsn;
        }
    }
    if (!creds.empty()) {
        // The first ':' separates the two, so a password may contain ':' but a user name may not.
        // Both are taken literally; percent decoding applies only to the database name and the
        // options.
        std::size_t colon = creds.find(':');
        cfg.user = std::string(creds.substr(0, colon));
        if (colon != std::string_view::npos) cfg.password = std::string(creds.substr(colon + 1));
    }
    if (rest.empty() || rest[0] != '/') throw Error("mysql dsn: missing '/' before the database name");
    // The name may be empty ("/" alone); the connection then starts without a default database.
    rest.remove_prefix(1);
    std::size_t q = rest.find('?');
    cfg.db = text::PercentDecodeLenient(rest.substr(0, q));
    if (q == std::string_view::npos) return cfg;
    text::ForEachQueryPiece(rest.substr(q + 1), [&](std::string_view raw_key, std::string_view raw_value, bool) {
        std::string key = text::PercentDecodeLenient(raw_key);
        std::string value = text::PercentDecodeLenient(raw_value);
        // Every option is kept here in decoded form, including the ones handled below and the ones
        // ignored. A repeated key keeps its last value.
        cfg.params[key] = value;
        if (key == "charset") {
            // "utf8mb4,utf8" lists fallbacks; the first is what we ask for.
            cfg.charset = value.substr(0, value.find(','));
        } else if (key == "loc") {
            if (value == "Local")
                cfg.local_time = true;
            else if (value == "UTC" || value.empty())
                cfg.local_time = false;
            else
                throw Error("mysql dsn: unsupported loc \"" + value + "\" (use Local or UTC)");
        } else if (key == "timeout") {
            cfg.connect_timeout = ParseDuration(key, value);
        } else if (key == "readTimeout") {
            cfg.read_timeout = ParseDuration(key, value);
        } else if (key == "writeTimeout") {
            cfg.write_timeout = ParseDuration(key, value);
        }
        // Other options (parseTime, collation, ...) are accepted and need nothing: times are always read as
        // instants, and the charset sets the collation's family.
        return true;
    });
    return cfg;
}

}  // namespace detail

namespace {

// Limit per connection, not per process. Each entry also holds a prepared statement open on the
// server, so raising it counts against the server's own limit for every pooled connection.
constexpr std::size_t kStatementCacheSize = 256;

// Storage for one execution's binds: inline for the usual handful of parameters or columns, on the heap beyond.
// Only the n elements in use are constructed (zeroing a whole inline array would cost more than the statement's own
// work).
template <class T, std::size_t N = 8>
class Slots {
public:
    // Elements start out value-initialized on both paths, so plain structs come up zeroed. With n
    // == 0 nothing is constructed and data() still returns a non-null pointer.
    explicit Slots(std::size_t n) : size_(n) {
        if (n > N) {
            heap_ = std::make_unique<T[]>(n);
            data_ = heap_.get();
        } else {
            data_ = reinterpret_cast<T*>(inline_);
            std::uninitialized_value_construct_n(data_, n);
        }
    }
    ~Slots() {
        // Inline elements were constructed by hand in raw storage and must be destroyed by hand;
        // the heap array is destroyed by its unique_ptr, and doing both would destroy elements
        // twice.
        if (!heap_) std::destroy_n(data_, size_);
    }
    // data_ may point into the object itself, so a copy would refer to the storage of its source.
    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;

    T* data() { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    std::size_t size_;
    T* data_ = nullptr;
    std::unique_ptr<T[]> heap_;
    alignas(T) unsigned char inline_[N * sizeof(T)];
};

// Cached statements are found by their text without building a key string per call.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Decides whether an error costs the connection: Fail and Ping mark it broken for the errors
// listed here, and other errors leave it usable. CR_COMMANDS_OUT_OF_SYNC is among them although
// the socket may still be up, because replies can no longer be matched to commands.
bool IsConnectionErrno(unsigned e) {
    switch (e) {
        case CR_CONNECTION_ERROR:
        case CR_CONN_HOST_ERROR:
        case CR_SERVER_GONE_ERROR:
        case CR_SERVER_LOST:
        case CR_COMMANDS_OUT_OF_SYNC:
        case CR_SERVER_LOST_EXTENDED:
        case CR_ERR_NET_READ:
        case CR_ERR_NET_WRITE:
        case CR_ERR_NET_UNCOMPRESS:
        case ER_CONNECTION_KILLED:
        case ER_SERVER_SHUTDOWN:
        case ER_NET_READ_ERROR:
        case ER_NET_READ_INTERRUPTED:
        case ER_NET_ERROR_ON_WRITE:
        case ER_NET_WRITE_INTERRUPTED:
            return true;
        default:
            return false;
    }
}

// Statements worth keeping prepared: the ones applications repeat. DDL and session commands are run once.
bool Cacheable(std::string_view sql) {
    std::string word = detail::FirstKeyword(sql);
    return word == "SELECT" || word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "REPLACE" ||
           word == "WITH";
}

// Both the charset number and the type have to match, so a number or date column is never reported
// as binary. BIT is not in the list either, as its cells are turned into decimal text.
bool IsBinaryField(const MYSQL_FIELD& f) {
    if (f.charsetnr != 63) return false;
    switch (f.type) {
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_BLOB:
        case MYSQL_TYPE_GEOMETRY:
            return true;
        default:
            return false;
    }
}

// BIT(n) arrives as big-endian bytes; callers read it as a number.
std::string BitToDecimal(std::string_view raw) {
    std::uint64_t v = 0;
    // The unsigned char keeps bytes from 0x80 up from being sign-extended. Bytes 01 02 give (1 <<
    // 8) | 2 = 258. MySQL allows at most 64 bits in a BIT column, so v cannot overflow.
    for (unsigned char ch : raw) v = (v << 8) | ch;
    return std::to_string(v);
}

// MySQL's TIME is a signed span that can exceed a day, so days are folded into the hours: day 1,
// hour 2 prints as "26:..". The fraction is written only when non-zero and padded to six digits,
// so 5000 microseconds become ".005000".
std::string TimeOfDayText(const MYSQL_TIME& t) {
    char buf[48];
    if (t.second_part)
        std::snprintf(buf, sizeof buf, "%s%02u:%02u:%02u.%06lu", t.neg ? "-" : "", t.day * 24 + t.hour, t.minute,
                      t.second, t.second_part);
    else
        std::snprintf(buf, sizeof buf, "%s%02u:%02u:%02u", t.neg ? "-" : "", t.day * 24 + t.hour, t.minute, t.second);
    return buf;
}

void EnsureLibrary() {
    static std::once_flag once;
    // mysql_library_init is not thread-safe, and connections may be opened from several threads at
    // once.
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// One server connection with its prepared statements. A statement goes from Run to RunOnce, which
// picks the text protocol or a prepared statement; Execute binds and runs the latter, and Fetch
// turns its cells into text. The cache and text_buf_ are shared by all calls without a lock, so
// calls on one object must not overlap.
class MySQLConnection final : public Connection {
public:
    explicit MySQLConnection(const detail::MySQLConfig& cfg) : cfg_(cfg) {
        EnsureLibrary();
        // The local zone is read again at every connect so that a changed TZ applies to new connections.
        tzset();
        db_ = mysql_init(nullptr);
        if (!db_) throw ConnectionError("mysql: out of memory");
        unsigned connect_timeout = unsigned(cfg_.connect_timeout.count());
        unsigned read_timeout = unsigned(cfg_.read_timeout.count());
        unsigned write_timeout = unsigned(cfg_.write_timeout.count());
        // The client library reads these options while connecting, so they must be set between
        // mysql_init and mysql_real_connect. A timeout of 0 is not passed on and leaves the
        // library's default in force.
        if (connect_timeout) mysql_optionsv(db_, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
        if (read_timeout) mysql_optionsv(db_, MYSQL_OPT_READ_TIMEOUT, &read_timeout);
        if (write_timeout) mysql_optionsv(db_, MYSQL_OPT_WRITE_TIMEOUT, &write_timeout);
        // A silent reconnect would lose session state (transactions, variables); the pool replaces instead.
        my_bool reconnect = 0;
        mysql_optionsv(db_, MYSQL_OPT_RECONNECT, &reconnect);
        std::string charset = cfg_.charset.empty() ? "utf8mb4" : cfg_.charset;
        mysql_optionsv(db_, MYSQL_SET_CHARSET_NAME, charset.c_str());
        // Set explicitly because the client library otherwise takes the host name "localhost" to
        // mean the Unix socket, even when the DSN asks for tcp.
        unsigned protocol = cfg_.net == "unix" ? MYSQL_PROTOCOL_SOCKET : MYSQL_PROTOCOL_TCP;
        mysql_optionsv(db_, MYSQL_OPT_PROTOCOL, &protocol);
        const char* db = cfg_.db.empty() ? nullptr : cfg_.db.c_str();
        const char* socket = cfg_.net == "unix" ? cfg_.socket.c_str() : nullptr;
        if (!mysql_real_connect(db_, cfg_.host.c_str(), cfg_.user.c_str(), cfg_.password.c_str(), db, cfg_.port, socket,
                                0)) {
            // The message and state live inside the handle, so they are copied before it is
            // closed. The handle must be closed here: when a constructor throws, the destructor
            // does not run.
            std::string msg = mysql_error(db_);
            std::string state = mysql_sqlstate(db_);
            mysql_close(db_);
            db_ = nullptr;
            throw ConnectionError(msg, state);
        }
    }

    ~MySQLConnection() override {
        // Statements are closed while their connection is still open, since closing one sends a
        // command over it.
        for (auto& [sql, entry] : cache_) mysql_stmt_close(entry.stmt);
        if (db_) mysql_close(db_);
    }

    Dialect dialect() const override { return Dialect::MySQL; }
    bool broken() const override { return broken_; }

    Rows Query(std::string_view sql, std::span<const Value> params) override {
        Rows rows;
        Run(sql, params, &rows);
        return rows;
    }

    ExecResult Exec(std::string_view sql, std::span<const Value> params) override {
        // Even when the caller wants no rows, a result set must be read to its end before the
        // connection can take another command. Exec therefore goes the same way as Query and drops
        // the rows.
        Rows discarded;
        return Run(sql, params, &discarded);
    }

    bool Ping() override {
        if (broken_) return false;
        if (mysql_ping(db_) == 0) return true;
        // Only a connection-level error marks the object broken; after other errors Ping reports
        // false but later calls may still go through.
        if (IsConnectionErrno(mysql_errno(db_))) broken_ = true;
        return false;
    }

    std::string ServerVersion() override {
        CheckUsable();
        const char* v = mysql_get_server_info(db_);
        return v ? v : "";
    }

private:
    // The statement is owned by the cache and is closed wherever its entry is removed: Forget,
    // ClearCache, the eviction in RunOnce and the destructor. The iterator leads to the list node
    // that holds the entry's text.
    struct Cached {
        MYSQL_STMT* stmt;
        std::list<std::string>::iterator lru;
    };

    void CheckUsable() const {
        if (broken_) throw ConnectionError("mysql: connection is broken");
    }

    // Turns an error number into the exception callers see: ConnectionError, with the connection
    // marked broken for good, or plain Error for a failed statement on a connection that still
    // works.
    [[noreturn]] void Fail(unsigned err, const char* msg, const char* state) {
        std::string text = msg && *msg ? msg : "mysql: unknown error";
        if (IsConnectionErrno(err)) {
            broken_ = true;
            throw ConnectionError(text, state ? state : "");
        }
        throw Error(text, state ? state : "");
    }
    [[noreturn]] void FailConn() { Fail(mysql_errno(db_), mysql_error(db_), mysql_sqlstate(db_)); }
    // Errors of the prepared-statement calls are kept on the statement handle and not on the
    // connection, so this must be used after mysql_stmt_* failures and FailConn after the others.
    [[noreturn]] void FailStmt(MYSQL_STMT* st) {
        Fail(mysql_stmt_errno(st), mysql_stmt_error(st), mysql_stmt_sqlstate(st));
    }

    // The server re-prepared a cached statement after a table change and its result columns changed; the client
    // library refuses such a result (the connection stays in step).
    struct StaleMetadata {};

    ExecResult Run(std::string_view sql, std::span<const Value> params, Rows* rows) {
        try {
            return RunOnce(sql, params, rows);
        } catch (const StaleMetadata&) {
            // Closing the stale statement makes the next run of this text prepare it afresh.
            // Nothing has been written to rows yet, because Execute raises StaleMetadata before it
            // fetches.
            Forget(sql);
            // Running a read again is harmless; a write has already happened and must not run twice.
            if (detail::FirstKeyword(sql) == "SELECT") return RunOnce(sql, params, rows);
            throw Error("the table changed while the statement ran; its result could not be read");
        }
    }

    void Forget(std::string_view key) {
        auto it = cache_.find(key);
        if (it == cache_.end()) return;
        mysql_stmt_close(it->second.stmt);
        // The iterator is copied out because erasing the map entry destroys the Cached that holds
        // it.
        auto node = it->second.lru;
        cache_.erase(it);  // first: the key views the text the list node holds
        lru_.erase(node);
    }

    // Chooses the route: a cached statement, the text protocol for uncacheable statements without
    // parameters, or a newly prepared statement. The new one is either added to the cache or
    // closed right after its only execution.
    ExecResult RunOnce(std::string_view sql, std::span<const Value> params, Rows* rows) {
        CheckUsable();
        // Only cacheable statements are ever in the cache: a hit needs no look at the text.
        if (auto it = cache_.find(sql); it != cache_.end()) {
            // splice relinks the node without moving the string, so the map key that views it and
            // the stored iterator both stay valid.
            if (lru_.begin() != it->second.lru) lru_.splice(lru_.begin(), lru_, it->second.lru);
            return Execute(it->second.stmt, params, rows);
        }
        bool cache = Cacheable(sql);
        if (params.empty() && !cache) return RunText(sql, rows);
        MYSQL_STMT* st = nullptr;
        bool temporary = false;
        {
            int prepared = Prepare(sql, &st);
            // A cacheable statement may still be one the server cannot prepare. Without parameters
            // it can go as text; with parameters there is no such way out, and the error is raised
            // below.
            if (prepared == ER_UNSUPPORTED_PS && params.empty()) return RunText(sql, rows);
            if (prepared == ER_MAX_PREPARED_STMT_COUNT_REACHED) {
                // The server-wide limit: give back what this connection holds and try once more.
                ClearCache();
                prepared = Prepare(sql, &st);
            }
            if (prepared != 0) Fail(mysql_errno(db_), mysql_error(db_), mysql_sqlstate(db_));
            if (cache) {
                // The list must take its own copy of the text first: the map key has to view that
                // copy, as the caller's string may be gone after this call.
                lru_.emplace_front(sql);
                cache_.emplace(lru_.front(), Cached{st, lru_.begin()});
                if (cache_.size() > kStatementCacheSize) {
                    // The new entry is at the front, so the victim at the back is never the
                    // statement about to run. The map entry goes before the list node because its
                    // key views the node's text.
                    auto victim = cache_.find(lru_.back());
                    mysql_stmt_close(victim->second.stmt);
                    cache_.erase(victim);
                    lru_.pop_back();
                }
            } else {
                temporary = true;
            }
        }
        // Closes a one-off statement on every way out, including an exception from Execute. Cached
        // statements have the flag off and stay open.
        struct Closer {
            MYSQL_STMT* st;
            bool on;
            ~Closer() {
                if (on) mysql_stmt_close(st);
            }
        } closer{st, temporary};
        return Execute(st, params, rows);
    }

    // Returns 0, or the error number (the error stays readable on db_).
    int Prepare(std::string_view sql, MYSQL_STMT** out) {
        MYSQL_STMT* st = mysql_stmt_init(db_);
        if (!st) FailConn();
        if (mysql_stmt_prepare(st, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
            unsigned err = mysql_stmt_errno(st);
            // Copied before mysql_stmt_close frees the handle that owns these strings.
            std::string msg = mysql_stmt_error(st);
            std::string state = mysql_stmt_sqlstate(st);
            mysql_stmt_close(st);
            if (IsConnectionErrno(err)) Fail(err, msg.c_str(), state.c_str());
            if (err == ER_UNSUPPORTED_PS || err == ER_MAX_PREPARED_STMT_COUNT_REACHED) return int(err);
            Fail(err, msg.c_str(), state.c_str());
        }
        *out = st;
        return 0;
    }

    void ClearCache() {
        for (auto& [sql, entry] : cache_) mysql_stmt_close(entry.stmt);
        // The map goes first because its keys view the strings in lru_. No cached statement may be
        // executing at this point; RunOnce calls this only after its own prepare has failed.
        cache_.clear();
        lru_.clear();
    }

    // Storage that must stay put while a statement executes.
    struct ParamSlot {
        long long i = 0;
        double d = 0;
        signed char tiny = 0;
        MYSQL_TIME time{};
        unsigned long length = 0;
        my_bool is_null = 0;
    };

    // Runs a prepared statement and reads everything it returns. Only the first result set reaches
    // rows. The bound buffers point into slots and into the caller's params, so both must stay
    // unchanged until mysql_stmt_execute returns.
    ExecResult Execute(MYSQL_STMT* st, std::span<const Value> params, Rows* rows) {
        unsigned long expected = mysql_stmt_param_count(st);
        // The library reads as many binds as the statement has placeholders, whatever the array's
        // size, so a shorter list would be read past its end.
        if (expected != params.size())
            throw Error("statement has " + std::to_string(expected) + " placeholders but " +
                        std::to_string(params.size()) + " values were given");
        Slots<MYSQL_BIND> binds(params.size());
        Slots<ParamSlot> slots(params.size());
        for (std::size_t i = 0; i < params.size(); ++i) Bind(params[i], binds[i], slots[i]);
        if (!binds.empty() && mysql_stmt_bind_param(st, binds.data())) FailStmt(st);
        if (mysql_stmt_execute(st) != 0) {
            if (mysql_stmt_errno(st) == CR_NEW_STMT_METADATA) throw StaleMetadata{};
            FailStmt(st);
        }
        ExecResult result;
        Fetch(st, rows);
        // Stored procedures may return further result sets; they must be read before the next command.
        while (mysql_stmt_more_results(st)) {
            int r = mysql_stmt_next_result(st);
            if (r > 0) FailStmt(st);
            // A negative value means there are no more results; only positive values are errors.
            if (r < 0) break;
            if (mysql_stmt_field_count(st) > 0) {
                Rows ignored;
                Fetch(st, &ignored);
            }
        }
        result.affected_rows = mysql_stmt_affected_rows(st);
        // The library uses all bits set to say that no count is available; passed on unchanged it
        // would look like 18446744073709551615 rows.
        if (result.affected_rows == static_cast<my_ulonglong>(-1)) result.affected_rows = 0;
        result.last_insert_id = mysql_stmt_insert_id(st);
        return result;
    }

    void Bind(const Value& v, MYSQL_BIND& b, ParamSlot& s) {
        // Zeroed so that each branch sets only what it needs: a null is_null pointer means the
        // value is not NULL, and is_unsigned starts as signed.
        std::memset(&b, 0, sizeof b);
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    b.buffer_type = MYSQL_TYPE_NULL;
                    s.is_null = 1;
                    b.is_null = &s.is_null;
                } else if constexpr (std::is_same_v<T, bool>) {
                    s.tiny = x ? 1 : 0;
                    b.buffer_type = MYSQL_TYPE_TINY;
                    b.buffer = &s.tiny;
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    s.i = x;
                    b.buffer_type = MYSQL_TYPE_LONGLONG;
                    b.buffer = &s.i;
                } else if constexpr (std::is_same_v<T, std::uint64_t>) {
                    // The bits are copied unchanged and is_unsigned tells the server how to read
                    // them: 18446744073709551615 is stored in s.i as -1 and still arrives as the
                    // large number.
                    std::memcpy(&s.i, &x, sizeof x);
                    b.buffer_type = MYSQL_TYPE_LONGLONG;
                    b.buffer = &s.i;
                    b.is_unsigned = 1;
                } else if constexpr (std::is_same_v<T, double>) {
                    s.d = x;
                    b.buffer_type = MYSQL_TYPE_DOUBLE;
                    b.buffer = &s.d;
                } else if constexpr (std::is_same_v<T, std::string>) {
                    s.length = x.size();
                    b.buffer_type = MYSQL_TYPE_STRING;
                    // The text is bound in place without a copy. The cast is only there because
                    // MYSQL_BIND also serves for output; parameter buffers are not written to.
                    b.buffer = const_cast<char*>(x.data());
                    b.buffer_length = x.size();
                    b.length = &s.length;
                } else if constexpr (std::is_same_v<T, Bytes>) {
                    s.length = x.data.size();
                    b.buffer_type = MYSQL_TYPE_BLOB;
                    b.buffer = const_cast<char*>(x.data.data());
                    b.buffer_length = x.data.size();
                    b.length = &s.length;
                } else if constexpr (std::is_same_v<T, Time>) {
                    // A DATETIME carries no zone, so the instant is written as the wall clock of
                    // the zone chosen by loc. InstantText reverses this with the same flag;
                    // changing one side alone would shift every stored time by the zone's offset.
                    detail::CivilTime c = cfg_.local_time ? detail::ToLocalCivil(x) : detail::ToCivil(x);
                    s.time.year = unsigned(c.year);
                    s.time.month = unsigned(c.month);
                    s.time.day = unsigned(c.day);
                    s.time.hour = unsigned(c.hour);
                    s.time.minute = unsigned(c.minute);
                    s.time.second = unsigned(c.second);
                    s.time.second_part = unsigned(c.micros);
                    s.time.time_type = MYSQL_TIMESTAMP_DATETIME;
                    b.buffer_type = MYSQL_TYPE_DATETIME;
                    b.buffer = &s.time;
                }
            },
            v);
    }

    // A DATETIME/TIMESTAMP wall reading as the instant it names, in the one stored form.
    std::string InstantText(const detail::CivilTime& c) const {
        // With loc=Local in a zone two hours ahead of UTC, a stored 14:00 names the instant 12:00
        // UTC, and that is what gets formatted.
        return cfg_.local_time ? detail::FormatUtc(detail::FromLocalCivil(c)) : detail::FormatUtc(c);
    }

    // Receives one column's value for the current row; kind tells CellText which member holds it.
    // length is the full size of the cell and may be larger than the buffer bound for it.
    struct ColumnSlot {
        enum Kind { Int, Float, Double, DateTime, Date, TimeOfDay, Bit, Text } kind = Text;
        long long i = 0;
        float f = 0;
        double d = 0;
        MYSQL_TIME time{};
        std::size_t offset = 0;  // Bit and Text: where the cell's buffer starts in text_buf_
        unsigned long length = 0;
        my_bool is_null = 0;
        my_bool error = 0;
        bool is_unsigned = false;
    };

    // Reads the current result set into rows in steps that depend on order: describe the columns
    // and add up the text space, size text_buf_, fill in the buffer pointers, bind, then fetch row
    // by row.
    void Fetch(MYSQL_STMT* st, Rows* rows) {
        MYSQL_RES* meta = mysql_stmt_result_metadata(st);
        if (!meta) {
            if (mysql_stmt_errno(st)) FailStmt(st);
            // No metadata and no error means the statement returns no rows, as with an INSERT;
            // rows is left as it was.
            return;
        }
        // fields points into the metadata, so it is freed only when the function ends, which also
        // covers the throwing paths.
        struct MetaFree {
            MYSQL_RES* m;
            ~MetaFree() { mysql_free_result(m); }
        } meta_free{meta};
        unsigned n = mysql_num_fields(meta);
        MYSQL_FIELD* fields = mysql_fetch_fields(meta);
        rows->columns_.clear();
        rows->binary_.clear();
        rows->columns_.reserve(n);
        rows->binary_.reserve(n);
        Slots<MYSQL_BIND> binds(n);
        Slots<ColumnSlot> slots(n);
        std::size_t text_total = 0;
        for (unsigned c = 0; c < n; ++c) {
            const MYSQL_FIELD& f = fields[c];
            rows->columns_.emplace_back(f.name, f.name_length);
            rows->binary_.push_back(IsBinaryField(f));
            MYSQL_BIND& b = binds[c];
            ColumnSlot& s = slots[c];
            std::memset(&b, 0, sizeof b);
            b.is_null = &s.is_null;
            b.length = &s.length;
            b.error = &s.error;
            switch (f.type) {
                case MYSQL_TYPE_TINY:
                case MYSQL_TYPE_SHORT:
                case MYSQL_TYPE_LONG:
                case MYSQL_TYPE_INT24:
                case MYSQL_TYPE_LONGLONG:
                case MYSQL_TYPE_YEAR:
                    s.kind = ColumnSlot::Int;
                    // The slot keeps the sign as well as the bind, since CellText needs it to
                    // print the 64 bits. All integer widths are widened to 64 bits by the library.
                    s.is_unsigned = (f.flags & UNSIGNED_FLAG) != 0;
                    b.buffer_type = MYSQL_TYPE_LONGLONG;
                    b.buffer = &s.i;
                    b.is_unsigned = s.is_unsigned;
                    break;
                case MYSQL_TYPE_FLOAT:
                    s.kind = ColumnSlot::Float;
                    // Fetched as a float and not widened to double, so FormatFloat works on the
                    // value at the precision the column has.
                    b.buffer_type = MYSQL_TYPE_FLOAT;
                    b.buffer = &s.f;
                    break;
                case MYSQL_TYPE_DOUBLE:
                    s.kind = ColumnSlot::Double;
                    b.buffer_type = MYSQL_TYPE_DOUBLE;
                    b.buffer = &s.d;
                    break;
                case MYSQL_TYPE_DATETIME:
                case MYSQL_TYPE_TIMESTAMP:
                case MYSQL_TYPE_DATETIME2:
                case MYSQL_TYPE_TIMESTAMP2:
                    s.kind = ColumnSlot::DateTime;
                    b.buffer_type = MYSQL_TYPE_DATETIME;
                    b.buffer = &s.time;
                    b.buffer_length = sizeof s.time;
                    break;
                case MYSQL_TYPE_DATE:
                case MYSQL_TYPE_NEWDATE:
                    s.kind = ColumnSlot::Date;
                    b.buffer_type = MYSQL_TYPE_DATE;
                    b.buffer = &s.time;
                    b.buffer_length = sizeof s.time;
                    break;
                case MYSQL_TYPE_TIME:
                case MYSQL_TYPE_TIME2:
                    s.kind = ColumnSlot::TimeOfDay;
                    b.buffer_type = MYSQL_TYPE_TIME;
                    b.buffer = &s.time;
                    b.buffer_length = sizeof s.time;
                    break;
                default:
                    s.kind = f.type == MYSQL_TYPE_BIT ? ColumnSlot::Bit : ColumnSlot::Text;
                    // Most cells fit a small buffer; longer ones are read again at their full length.
                    s.offset = text_total;
                    b.buffer_type = MYSQL_TYPE_BLOB;
                    // The declared length is bounded to 1..1024 bytes: a 20-byte column gets 20, a
                    // LONGTEXT gets 1024 instead of up to 4 GB, and a declared length of 0 still
                    // gets a byte.
                    b.buffer_length = std::clamp<unsigned long>(f.length, 1, 1024);
                    text_total += b.buffer_length;
                    break;
            }
        }
        // The text buffers share one allocation that the connection keeps from one result to the next.
        if (text_buf_.size() < text_total) text_buf_.resize(text_total);
        // Pointers are set only now because the resize may have moved the buffer; until here the
        // slots hold offsets. Both must precede mysql_stmt_bind_result, which takes the addresses
        // from the binds.
        for (unsigned c = 0; c < n; ++c)
            if (slots[c].kind == ColumnSlot::Text || slots[c].kind == ColumnSlot::Bit)
                binds[c].buffer = text_buf_.data() + slots[c].offset;
        if (n && mysql_stmt_bind_result(st, binds.data())) FailStmt(st);
        rows->cells_.clear();
        rows->cells_.reserve(n);
        // Cells are appended row after row in one flat list, n to a row.
        for (;;) {
            int r = mysql_stmt_fetch(st);
            if (r == MYSQL_NO_DATA) break;
            // MYSQL_DATA_TRUNCATED is deliberately not treated as an error: it is the expected
            // answer when a cell is longer than its buffer, and CellText then reads that cell in
            // full.
            if (r == 1) FailStmt(st);
            for (unsigned c = 0; c < n; ++c) {
                ColumnSlot& s = slots[c];
                Rows::Cell cell;
                cell.null = s.is_null != 0;
                if (!cell.null) cell.text = CellText(st, binds[c], c, s);
                rows->cells_.push_back(std::move(cell));
            }
        }
        // Releases the result so that the same cached statement can be executed again.
        mysql_stmt_free_result(st);
    }

    // Turns the current row's cell into text. It must run before the next mysql_stmt_fetch, which
    // overwrites the shared buffers and moves on from the row that a long cell is read from again.
    // The caller has already dealt with NULL.
    std::string CellText(MYSQL_STMT* st, MYSQL_BIND& b, unsigned c, ColumnSlot& s) {
        switch (s.kind) {
            case ColumnSlot::Int:
                return s.is_unsigned ? std::to_string(static_cast<unsigned long long>(s.i)) : std::to_string(s.i);
            case ColumnSlot::Float:
                return detail::FormatFloat(s.f);
            case ColumnSlot::Double:
                return detail::FormatDouble(s.d);
            case ColumnSlot::DateTime: {
                const MYSQL_TIME& t = s.time;
                // MySQL's zero date names no instant, so it is returned as fixed text and skips
                // the zone conversion.
                if (t.year == 0 && t.month == 0 && t.day == 0) return "0000-00-00 00:00:00";
                return InstantText({int(t.year), int(t.month), int(t.day), int(t.hour), int(t.minute), int(t.second),
                                    int(t.second_part)});
            }
            // A plain date is a calendar day and not an instant; converting it between zones could
            // move it to the day before or after.
            case ColumnSlot::Date: {
                char buf[16];
                std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", s.time.year, s.time.month, s.time.day);
                return buf;
            }
            case ColumnSlot::TimeOfDay:
                return TimeOfDayText(s.time);
            case ColumnSlot::Bit:
            case ColumnSlot::Text: {
                std::string text;
                if (s.length <= b.buffer_length) {
                    text.assign(static_cast<const char*>(b.buffer), s.length);
                } else {
                    // A 5000-byte cell in a 1024-byte buffer arrives cut off, but s.length says
                    // 5000. The text is sized to that and the whole cell is read again from offset
                    // 0, straight into the string.
                    text.resize(s.length);
                    MYSQL_BIND full = b;
                    full.buffer = text.data();
                    full.buffer_length = s.length;
                    // A separate length keeps this extra read from writing to the slot through the
                    // pointer copied from b.
                    unsigned long got = 0;
                    full.length = &got;
                    if (mysql_stmt_fetch_column(st, &full, c, 0)) FailStmt(st);
                }
                return s.kind == ColumnSlot::Bit ? BitToDecimal(text) : text;
            }
        }
        return {};
    }

    // Statements the binary protocol cannot carry (some DDL and administration commands), without parameters.
    ExecResult RunText(std::string_view sql, Rows* rows) {
        if (mysql_real_query(db_, sql.data(), static_cast<unsigned long>(sql.size())) != 0) FailConn();
        ExecResult result;
        bool first = true;
        for (;;) {
            MYSQL_RES* res = mysql_store_result(db_);
            if (res) {
                if (first) ReadTextResult(res, rows);
                // A null result is ambiguous: with a non-zero field count there should have been
                // rows and reading them failed, otherwise the statement simply returns none and
                // has counts to report.
                mysql_free_result(res);
            } else if (mysql_field_count(db_) != 0) {
                FailConn();
            } else if (first) {
                result.affected_rows = mysql_affected_rows(db_);
                result.last_insert_id = mysql_insert_id(db_);
            }
            first = false;
            int r = mysql_next_result(db_);
            if (r > 0) FailConn();
            if (r < 0) break;
        }
        return result;
    }

    // The text-protocol counterpart of Fetch: values already arrive as text, so only times and bit
    // fields are rewritten, to give callers the same form on both routes.
    void ReadTextResult(MYSQL_RES* res, Rows* rows) {
        unsigned n = mysql_num_fields(res);
        MYSQL_FIELD* fields = mysql_fetch_fields(res);
        rows->columns_.clear();
        rows->binary_.clear();
        for (unsigned c = 0; c < n; ++c) {
            rows->columns_.emplace_back(fields[c].name, fields[c].name_length);
            rows->binary_.push_back(IsBinaryField(fields[c]));
        }
        while (MYSQL_ROW row = mysql_fetch_row(res)) {
            // The lengths hold only for the row just fetched. They are needed because a cell may
            // contain zero bytes, which would end a C string early.
            unsigned long* lengths = mysql_fetch_lengths(res);
            for (unsigned c = 0; c < n; ++c) {
                Rows::Cell cell;
                cell.null = row[c] == nullptr;
                if (!cell.null) {
                    cell.text.assign(row[c], lengths[c]);
                    switch (fields[c].type) {
                        case MYSQL_TYPE_DATETIME:
                        case MYSQL_TYPE_TIMESTAMP:
                        case MYSQL_TYPE_DATETIME2:
                        case MYSQL_TYPE_TIMESTAMP2:
                            // Text that does not parse as a time is passed on unchanged. Otherwise
                            // ToCivil recovers the clock reading and InstantText applies the
                            // connection's zone to it.
                            if (auto t = detail::ParseTime(cell.text)) cell.text = InstantText(detail::ToCivil(*t));
                            break;
                        case MYSQL_TYPE_BIT:
                            cell.text = BitToDecimal(cell.text);
                            break;
                        default:
                            break;
                    }
                }
                rows->cells_.push_back(std::move(cell));
            }
        }
        // mysql_fetch_row returns null both at the end and on failure; the error number tells them
        // apart, so a partial result is not taken for a complete one.
        if (mysql_errno(db_)) FailConn();
    }

    // Kept after connecting because Bind and InstantText consult local_time for every time value.
    detail::MySQLConfig cfg_;
    MYSQL* db_ = nullptr;
    std::vector<char> text_buf_;  // Fetch's buffers for text and bit cells
    // Set by Fail and Ping and never cleared: from then on Query, Exec and ServerVersion throw and
    // Ping returns false, so the object can only be replaced.
    bool broken_ = false;
    // The map's keys view the texts held by lru_ (list nodes stay put).
    std::unordered_map<std::string_view, Cached, TextHash, std::equal_to<>> cache_;
    std::list<std::string> lru_;  // most recently used first
};

}  // namespace

// Connects before it returns, so the caller gets a live connection or an exception.
std::unique_ptr<Connection> ConnectMySQL(const std::string& dsn) {
    detail::MySQLConfig cfg;
    try {
        cfg = detail::ParseMySQLDsn(dsn);
    } catch (const Error& e) {
        // A malformed DSN is reported as the same type as a failed connect, so callers need to
        // handle only one.
        throw ConnectionError(e.what());
    }
    return std::make_unique<MySQLConnection>(cfg);
}

}  // namespace sql
