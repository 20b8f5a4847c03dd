// PostgreSQL over libpq: `?` placeholders rewritten to $n, text parameters (bytea binary), prepared statements
// cached per connection for the statements applications repeat.
#include "platform/sql/driver.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/sql/detail_sql.h"
#include "platform/text/text.h"

namespace sql {
namespace detail {

namespace {

// Bytes from 0x80 up count as letters, so UTF-8 names are seen whole. The cast matters because
// char may be signed and such bytes would then compare as negative.
bool IdentChar(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
           static_cast<unsigned char>(ch) >= 0x80;
}

// Unlike IdentChar this leaves out digits, which keeps $1 from being read as the start of a dollar
// quote.
bool TagStart(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_' || static_cast<unsigned char>(ch) >= 0x80;
}

}  // namespace

// Copies strings, quoted names, comments and dollar quotes verbatim in one pass and numbers the ?
// marks outside them. "a = ? AND b = '?' AND c = ?" becomes "a = $1 AND b = '?' AND c = $2" with
// params 2. An unterminated quote or comment is copied through to the end of the text.
Rewritten RewritePlaceholders(std::string_view sql) {
    Rewritten out;
    out.sql.reserve(sql.size() + 16);
    std::size_t i = 0;
    const std::size_t n = sql.size();
    // Copies from i up to end and moves i there. A branch must pass an end beyond i, or the main
    // loop would not finish.
    auto copy_to = [&](std::size_t end) {
        out.sql.append(sql.substr(i, end - i));
        i = end;
    };
    while (i < n) {
        char ch = sql[i];
        if (ch == '\'') {
            // E'...' strings take backslash escapes; standard strings only double the quote.
            bool escapes = i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') && (i < 2 || !IdentChar(sql[i - 2]));
            std::size_t j = i + 1;
            while (j < n) {
                // A backslash takes the next character with it, so in E'it\'s ?' the middle quote
                // does not end the string. In DATE'...' the E follows an identifier character, so
                // backslashes are ordinary there.
                if (escapes && sql[j] == '\\') {
                    j += 2;
                    continue;
                }
                if (sql[j] == '\'') {
                    if (j + 1 < n && sql[j + 1] == '\'') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // The jump of two after a backslash on the last character leaves j past n, hence the
            // clamp.
            copy_to(std::min(j + 1, n));
        } else if (ch == '"') {
            std::size_t j = i + 1;
            while (j < n) {
                // Quoted names have no backslash escapes; a doubled quote continues the name, so
                // "a""?" is copied as one piece.
                if (sql[j] == '"') {
                    if (j + 1 < n && sql[j + 1] == '"') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            copy_to(std::min(j + 1, n));
        } else if (ch == '-' && i + 1 < n && sql[i + 1] == '-') {
            std::size_t j = sql.find('\n', i);
            copy_to(j == std::string_view::npos ? n : j + 1);
        } else if (ch == '/' && i + 1 < n && sql[i + 1] == '*') {
            // Block comments nest.
            int depth = 0;
            std::size_t j = i;
            while (j < n) {
                if (sql[j] == '/' && j + 1 < n && sql[j + 1] == '*') {
                    ++depth;
                    j += 2;
                } else if (sql[j] == '*' && j + 1 < n && sql[j + 1] == '/') {
                    j += 2;
                    if (--depth == 0) break;
                } else {
                    ++j;
                }
            }
            copy_to(std::min(j, n));
        } else if (ch == '$' && (i == 0 || !IdentChar(sql[i - 1]))) {
            // $tag$ ... $tag$ (the tag may be empty); "$1" is a positional parameter, not a quote.
            std::size_t j = i + 1;
            if (j < n && TagStart(sql[j])) {
                while (j < n && IdentChar(sql[j]) && sql[j] != '$') ++j;
            }
            if (j < n && sql[j] == '$') {
                // The tag includes both dollar signs: "$fn$", or "$$" when it is empty. The search
                // starts behind the opening tag so that it cannot match itself.
                std::string_view tag = sql.substr(i, j - i + 1);
                std::size_t close = sql.find(tag, j + 1);
                copy_to(close == std::string_view::npos ? n : close + tag.size());
            } else {
                // For $1 just the dollar sign is copied here; the digit follows as plain text on
                // the next turn.
                copy_to(i + 1);
            }
        } else if (ch == '?') {
            out.sql += '$';
            // Numbers follow the order of the marks and are not shared, so a value used at two
            // marks has to be passed twice.
            out.sql += std::to_string(++out.params);
            ++i;
        } else {
            // Starting at i + 1 keeps the scan moving when ch is itself a '-', '/' or '$' that
            // opened nothing.
            std::size_t j = i + 1;
            while (j < n && sql[j] != '\'' && sql[j] != '"' && sql[j] != '-' && sql[j] != '/' && sql[j] != '$' &&
                   sql[j] != '?')
                ++j;
            copy_to(j);
        }
    }
    return out;
}

namespace {

// Asks libpq which connection keywords it has, so the split PgConnParams makes between keywords
// and server settings follows the library in use. The set is built once, on first use, and static
// initialisation makes that thread-safe.
const std::set<std::string>& LibpqKeywords() {
    static const std::set<std::string> keywords = [] {
        std::set<std::string> k;
        if (PQconninfoOption* opts = PQconndefaults()) {
            for (PQconninfoOption* o = opts; o->keyword; ++o) k.insert(o->keyword);
            PQconninfoFree(opts);
        }
        k.insert("ssl");  // URL-only alias that libpq translates itself
        return k;
    }();
    return keywords;
}

// A fixed ASCII set: it does not depend on the locale and is defined for negative char values,
// which isspace is not.
bool Space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'; }

// A server setting inside "options": spaces and backslashes are escaped with a backslash.
std::string OptionArg(const std::string& key, const std::string& value) {
    std::string out = "-c ";
    for (char ch : key + "=" + value) {
        if (ch == ' ' || ch == '\\') out += '\\';
        out += ch;
    }
    return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> PgConnParams(std::string_view conninfo) {
    // Defaults first: later entries (the caller's) win.
    std::vector<std::pair<std::string, std::string>> out{{"connect_timeout", "10"}, {"client_encoding", "UTF8"}};
    std::string options;
    // Joined into one string because the server splits options like a command line, while of
    // several separate options entries only the last would count.
    auto add_option = [&](const std::string& arg) {
        if (!options.empty()) options += ' ';
        options += arg;
    };
    const auto& known = LibpqKeywords();
    if (conninfo.starts_with("postgresql://") || conninfo.starts_with("postgres://")) {
        std::size_t q = conninfo.find('?');
        std::string url(conninfo.substr(0, q));
        if (q != std::string_view::npos) {
            std::string kept;
            text::ForEachQueryPiece(conninfo.substr(q + 1), [&](std::string_view raw_key, std::string_view raw_value,
                                                                 bool has_eq) {
                if (!has_eq) throw Error("postgres url: parameter without '=': " + std::string(raw_key));
                std::string key = text::PercentDecodeLenient(raw_key);
                std::string value = text::PercentDecodeLenient(raw_value);
                if (key == "options") {
                    add_option(value);
                } else if (known.count(key)) {
                    kept += kept.empty() ? "?" : "&";
                    // The still encoded text goes back into the address because libpq decodes it
                    // itself. Putting the decoded value here would turn a %26 inside it into a
                    // parameter separator.
                    kept.append(raw_key).append("=").append(raw_value);
                } else {
                    add_option(OptionArg(key, value));
                }
                return true;
            });
            url += kept;
        }
        // The whole address travels as dbname, which libpq expands only when asked to.
        // ConnectPostgres therefore tests the same two prefixes to set PgConnection's expand flag.
        out.emplace_back("dbname", url);
    } else {
        std::size_t i = 0;
        const std::size_t n = conninfo.size();
        // Reads key = value pairs with optional blanks around the sign. An empty value must be
        // written as '', since blanks after the sign are skipped: "password= host=db" reads
        // host=db as the password.
        while (true) {
            while (i < n && Space(conninfo[i])) ++i;
            if (i >= n) break;
            std::size_t k = i;
            while (i < n && conninfo[i] != '=' && !Space(conninfo[i])) ++i;
            std::string key(conninfo.substr(k, i - k));
            while (i < n && Space(conninfo[i])) ++i;
            if (i >= n || conninfo[i] != '=') throw Error("postgres conninfo: missing \"=\" after \"" + key + "\"");
            ++i;
            while (i < n && Space(conninfo[i])) ++i;
            std::string value;
            if (i < n && conninfo[i] == '\'') {
                ++i;
                bool closed = false;
                while (i < n) {
                    // Inside quotes a backslash makes the next character literal, so 'it\'s'
                    // yields it's. A backslash at the very end is taken as itself, and the value
                    // is then reported as unterminated.
                    if (conninfo[i] == '\\' && i + 1 < n) {
                        value += conninfo[i + 1];
                        i += 2;
                    } else if (conninfo[i] == '\'') {
                        ++i;
                        closed = true;
                        break;
                    } else {
                        value += conninfo[i++];
                    }
                }
                if (!closed) throw Error("postgres conninfo: unterminated quoted value for \"" + key + "\"");
            } else {
                while (i < n && !Space(conninfo[i])) {
                    if (conninfo[i] == '\\' && i + 1 < n) ++i;
                    value += conninfo[i++];
                }
            }
            if (key == "options")
                add_option(value);
            else if (known.count(key))
                out.emplace_back(key, value);
            else
                add_option(OptionArg(key, value));
        }
    }
    if (!options.empty()) out.emplace_back("options", options);
    return out;
}

}  // namespace detail

namespace {

// Statements kept prepared; above this the least recently used one is deallocated.
constexpr std::size_t kStatementCacheSize = 256;

// Built-in types have the same object ids on every PostgreSQL server, so no catalog lookup is
// needed.
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;

// Decides whether Run prepares a statement or sends it once through PQexecParams. Statements such
// as CREATE or SET take the second way and so never push repeated statements out of the cache.
bool Cacheable(std::string_view sql) {
    const std::string word = detail::FirstKeyword(sql);
    return word == "SELECT" || word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "WITH";
}

// libpq ends its messages with a newline, which would otherwise land in the exception text.
std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
    return s;
}

void IgnoreNotice(void*, const char*) {}

// Releases a result with PQclear on every way out, including when Fail throws.
struct ResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// One libpq session. Query and Exec both go through Run, and failed statements end in Fail. Once
// broken_ is set it stays set: Run and ServerVersion then throw and Ping returns false. The cache
// and the scratch buffers have no lock, so a connection must not be used by two threads at once.
class PgConnection final : public Connection {
public:
    // `expand`: the first dbname may carry a whole address (a postgres:// URL, or keywords a caller passes on
    // purpose) for libpq to expand. A dbname read out of a key=value address is a plain name even when it reads
    // like one (it may come from a request).
    PgConnection(const std::vector<std::pair<std::string, std::string>>& params, bool expand) {
        // The arrays borrow the strings in params, which must stay unchanged during the connect
        // call. A null key marks the end for libpq.
        std::vector<const char*> keys, values;
        for (auto& [k, v] : params) {
            keys.push_back(k.c_str());
            values.push_back(v.c_str());
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        conn_ = PQconnectdbParams(keys.data(), values.data(), expand ? 1 : 0);
        if (!conn_) throw ConnectionError("postgres: out of memory");
        if (PQstatus(conn_) != CONNECTION_OK) {
            // libpq hands back an object even when connecting failed, and the destructor does not
            // run after a throwing constructor, so it is finished here. The message is copied
            // first because it lives in that object.
            std::string msg = Trim(PQerrorMessage(conn_));
            PQfinish(conn_);
            conn_ = nullptr;
            throw ConnectionError(msg);
        }
        // Notices (e.g. "table does not exist, skipping") would go to stderr.
        PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
        // Times are parsed from ISO text; a server configured otherwise is switched for this session.
        const char* style = PQparameterStatus(conn_, "DateStyle");
        if (!style || std::string_view(style).substr(0, 3) != "ISO") Exec("SET DateStyle = ISO", {});
    }

    ~PgConnection() override {
        if (conn_) PQfinish(conn_);
    }

    Dialect dialect() const override { return Dialect::Postgres; }
    bool broken() const override { return broken_; }

    // A statement that yields no result set, such as an INSERT without RETURNING, gives an empty
    // Rows and no error.
    Rows Query(std::string_view sql, std::span<const Value> params) override {
        Rows rows;
        Result r = Run(sql, params);
        ReadRows(r.get(), &rows);
        return rows;
    }

    ExecResult Exec(std::string_view sql, std::span<const Value> params) override {
        Result r = Run(sql, params);
        ExecResult out;
        const char* n = PQcmdTuples(r.get());
        // PQcmdTuples gives text: "3" after an UPDATE of three rows, an empty string after CREATE
        // TABLE, in which case affected_rows keeps its initial value.
        if (n && *n) std::from_chars(n, n + std::strlen(n), out.affected_rows);
        return out;
    }

    bool Ping() override {
        if (broken_) return false;
        // An empty query makes a round trip to the server without running anything. A failed ping
        // marks the connection broken only if libpq also reports it as bad.
        Result r(PQexec(conn_, ""));
        if (r && PQresultStatus(r.get()) == PGRES_EMPTY_QUERY) return true;
        if (PQstatus(conn_) == CONNECTION_BAD) broken_ = true;
        return false;
    }

    std::string ServerVersion() override {
        if (broken_) throw ConnectionError("postgres: connection is broken");
        // The server reports this value on its own and libpq stores it, so no query is sent. If it
        // is absent the result is an empty string.
        const char* v = PQparameterStatus(conn_, "server_version");
        std::string s = v ? v : "";
        // "15.18 (Debian 15.18-0+deb12u1)": the number is what callers compare.
        return s.substr(0, s.find(' '));
    }

private:
    // lru points at this statement's node in lru_, so a hit moves to the front without a search.
    struct Cached {
        std::string name;
        std::list<std::string>::iterator lru;
    };

    // Parameter arrays for libpq; the strings they point into live here.
    struct Params {
        std::vector<std::string> text;
        std::vector<const char*> values;
        std::vector<int> lengths;
        std::vector<int> formats;
        std::vector<Oid> types;
        std::string signature;  // one letter per parameter: what the prepared types depend on
    };

    // Fills `p`, whose vectors keep their capacity from one statement to the next.
    static void Encode(std::span<const Value> params, Params& p) {
        std::size_t n = params.size();
        p.text.resize(n);
        p.values.resize(n);
        // assign resets each slot, so no type or format is left over from the previous statement.
        // A string left in text is harmless for a NULL, whose pointer is null.
        p.lengths.assign(n, 0);
        p.formats.assign(n, 0);
        p.types.assign(n, 0);
        p.signature.assign(n, '-');
        for (std::size_t i = 0; i < n; ++i) {
            // Untyped text lets the server infer each parameter's type from its place in the statement, so an
            // integer may land in a text column and a time in a timestamp column (whose offset it then ignores:
            // we send UTC, and such columns hold UTC).
            std::visit(
                [&](const auto& x) {
                    using T = std::decay_t<decltype(x)>;
                    if constexpr (std::is_same_v<T, std::monostate>) {
                        // NULL keeps the '-' signature and no type. The same statement given a
                        // bool once and NULL the next time is therefore prepared twice, under "b"
                        // and under "-".
                        p.values[i] = nullptr;
                        return;
                    } else if constexpr (std::is_same_v<T, bool>) {
                        p.text[i] = x ? "t" : "f";
                        p.types[i] = kBoolOid;
                        p.signature[i] = 'b';
                    } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
                        char digits[24];
                        // to_chars writes no terminator, so the returned pointer marks the end.
                        // The longest 64-bit value, -9223372036854775808, takes 20 characters.
                        p.text[i].assign(digits, std::to_chars(digits, digits + sizeof digits, x).ptr);
                    } else if constexpr (std::is_same_v<T, double>) {
                        p.text[i] = detail::FormatDouble(x);
                    } else if constexpr (std::is_same_v<T, std::string>) {
                        // Text parameters end at a NUL byte; refuse rather than store a cut value.
                        if (x.find('\0') != std::string::npos)
                            throw Error("text value contains a NUL byte; send it as Bytes");
                        p.text[i] = x;
                    } else if constexpr (std::is_same_v<T, Bytes>) {
                        p.text[i] = x.data;
                        // Binary format passes the raw bytes with an explicit length, NUL bytes
                        // included. libpq ignores the length of text parameters, which stays 0.
                        p.formats[i] = 1;
                        p.lengths[i] = int(x.data.size());
                        p.types[i] = kByteaOid;
                        p.signature[i] = 'x';
                    } else if constexpr (std::is_same_v<T, Time>) {
                        p.text[i] = detail::FormatIso(x);
                    }
                    // Taken once text[i] has its final value; text was sized before the loop, so
                    // the strings do not move afterwards.
                    p.values[i] = p.text[i].c_str();
                },
                params[i]);
        }
    }

    // Turns a failed result into an exception. With no result, or a bad connection, it marks the
    // session broken and throws ConnectionError; otherwise it throws Error and the session stays
    // usable. Message and SQLSTATE are copied, because the caller's Result clears r while the
    // exception unwinds.
    [[noreturn]] void Fail(PGresult* r) {
        std::string msg, state;
        if (r) {
            if (const char* m = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY))
                msg = m;
            else
                msg = Trim(PQresultErrorMessage(r));
            if (const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE)) state = s;
        }
        if (msg.empty()) msg = Trim(PQerrorMessage(conn_));
        if (msg.empty()) msg = "postgres: unknown error";
        if (!r || PQstatus(conn_) == CONNECTION_BAD) {
            broken_ = true;
            throw ConnectionError(msg, state);
        }
        throw Error(msg, state);
    }

    static bool Ok(PGresult* r) {
        if (!r) return false;
        auto s = PQresultStatus(r);
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_EMPTY_QUERY;
    }

    static std::string StateOf(PGresult* r) {
        const char* s = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        return s ? s : "";
    }

    // Runs one statement, either once or through the cache of prepared ones. Both ways compare the
    // placeholder count with the values before anything goes to the server.
    Result Run(std::string_view sql, std::span<const Value> params) {
        if (broken_) throw ConnectionError("postgres: connection is broken");
        Params& p = params_;
        Encode(params, p);
        if (!Cacheable(sql)) {
            detail::Rewritten rw = detail::RewritePlaceholders(sql);
            CheckCount(rw.params, params.size());
            Result r(PQexecParams(conn_, rw.sql.c_str(), int(params.size()), p.types.data(), p.values.data(),
                                  p.lengths.data(), p.formats.data(), 0));
            if (!Ok(r.get())) Fail(r.get());
            return r;
        }
        std::string& key = key_;
        key.assign(sql);
        // Types are fixed when a statement is prepared, so they belong in the key: "SELECT ?" with
        // a bool is stored as "SELECT ?", a NUL byte and "b".
        key += '\0';
        key += p.signature;
        // Makes two tries at most: the second either returns its result or ends in Fail.
        for (int attempt = 0;; ++attempt) {
            const std::string& name = Prepared(sql, key, p, params.size());
            Result r(PQexecPrepared(conn_, name.c_str(), int(params.size()), p.values.data(), p.lengths.data(),
                                    p.formats.data(), 0));
            if (Ok(r.get())) return r;
            std::string state = StateOf(r.get());
            // A table changed under a cached statement ("cached plan must not change result type"), or the
            // session's statements were dropped (DEALLOCATE ALL, DISCARD ALL): prepare again, once. Inside a
            // failed transaction a retry cannot run, so the error stands.
            bool stale = state == "0A000" || state == "26000";
            if (!stale || attempt > 0 || PQstatus(conn_) == CONNECTION_BAD) Fail(r.get());
            // 26000 means the server does not know the name, so the whole cache is dropped without
            // any DEALLOCATE. 0A000 concerns this statement alone, and the others stay prepared.
            if (state == "26000") {
                cache_.clear();
                lru_.clear();
            } else {
                Forget(key);
            }
            // Tested after the cache was cleaned, so the stale entry is gone when the statement is
            // run again after a rollback.
            if (PQtransactionStatus(conn_) == PQTRANS_INERROR) Fail(r.get());
        }
    }

    void CheckCount(int found, std::size_t given) {
        if (std::size_t(found) != given)
            throw Error("statement has " + std::to_string(found) + " placeholders but " + std::to_string(given) +
                        " values were given");
    }

    // Returns the server-side name, preparing the statement on a miss. The reference holds until
    // the entry leaves cache_. A hit needs no count check: the key carries one letter per
    // parameter, so equal keys mean equal counts.
    const std::string& Prepared(std::string_view sql, const std::string& key, const Params& p, std::size_t n) {
        if (auto it = cache_.find(key); it != cache_.end()) {
            lru_.splice(lru_.begin(), lru_, it->second.lru);
            return it->second.name;
        }
        detail::Rewritten rw = detail::RewritePlaceholders(sql);
        CheckCount(rw.params, n);
        std::string name = "dbaas_" + std::to_string(++counter_);
        // Preparing comes before eviction, so a statement the server rejects costs no cached one
        // its place.
        Result r(PQprepare(conn_, name.c_str(), rw.sql.c_str(), int(n), p.types.data()));
        if (!Ok(r.get())) Fail(r.get());
        if (cache_.size() >= kStatementCacheSize) {
            // Tested before the insert, so with 256 entries the least recently used goes and the
            // new one brings the count back to 256. The key is copied because Forget erases the
            // node that holds it.
            Forget(std::string(lru_.back()));
        }
        // The list node has to exist first, since the cache entry stores an iterator to it.
        lru_.push_front(key);
        auto [it, _] = cache_.emplace(key, Cached{std::move(name), lru_.begin()});
        return it->second.name;
    }

    void Forget(const std::string& key) {
        auto it = cache_.find(key);
        if (it == cache_.end()) return;
        // Outside a failed transaction the server copy is freed too; inside one it lingers until the session
        // ends, harmless since the name is never reused.
        if (PQtransactionStatus(conn_) != PQTRANS_INERROR) {
            // Goes straight to PQexec, because Exec would enter Run again and overwrite params_
            // and key_ while the outer call still needs them.
            Result r(PQexec(conn_, ("DEALLOCATE " + it->second.name).c_str()));
            if (!r && PQstatus(conn_) == CONNECTION_BAD) broken_ = true;
        }
        lru_.erase(it->second.lru);
        cache_.erase(it);
    }

    void ReadRows(PGresult* r, Rows* rows) {
        if (PQresultStatus(r) != PGRES_TUPLES_OK) return;
        int ncols = PQnfields(r);
        int nrows = PQntuples(r);
        rows->columns_.reserve(ncols);
        rows->binary_.reserve(ncols);
        for (int c = 0; c < ncols; ++c) {
            rows->columns_.emplace_back(PQfname(r, c));
            // Run asks for results in text format, so bytea arrives encoded; the flag marks the
            // columns whose cells must be decoded below.
            rows->binary_.push_back(PQftype(r, c) == kByteaOid);
        }
        rows->cells_.reserve(std::size_t(ncols) * nrows);
        for (int i = 0; i < nrows; ++i) {
            for (int c = 0; c < ncols; ++c) {
                Rows::Cell cell;
                cell.null = PQgetisnull(r, i, c) != 0;
                if (!cell.null) {
                    cell.text.assign(PQgetvalue(r, i, c), PQgetlength(r, i, c));
                    if (rows->binary_[c]) {
                        auto raw = detail::DecodeBytea(cell.text);
                        if (!raw) throw Error("postgres: malformed bytea in column \"" + rows->columns_[c] + "\"");
                        cell.text = std::move(*raw);
                    }
                }
                // Cells lie row by row: with 3 columns, row 2, column 1 (from zero) is at 2 * 3 +
                // 1 = 7.
                rows->cells_.push_back(std::move(cell));
            }
        }
    }

    PGconn* conn_ = nullptr;
    bool broken_ = false;
    // Scratch space of Run, reused so that a statement allocates nothing for its parameters or cache key.
    Params params_;
    std::string key_;
    // cache_ and lru_ hold the same keys and must change together, or a stored iterator would
    // dangle.
    std::unordered_map<std::string, Cached> cache_;
    std::list<std::string> lru_;  // most recently used first
    // Not reset when the cache is cleared, so a name is not used twice in a session.
    std::uint64_t counter_ = 0;
};

}  // namespace

// Accepts either address form. A malformed address, such as one with a missing "=", surfaces as
// ConnectionError like a failed connect, with the SQLSTATE carried over.
std::unique_ptr<Connection> ConnectPostgres(const std::string& conninfo) {
    try {
        const bool url = conninfo.starts_with("postgresql://") || conninfo.starts_with("postgres://");
        return std::make_unique<PgConnection>(detail::PgConnParams(conninfo), url);
    } catch (const ConnectionError&) {
        throw;
    } catch (const Error& e) {
        throw ConnectionError(e.what(), e.sqlstate());
    }
}

// Passes the keywords to libpq as given; the timeout and encoding defaults of PgConnParams are not
// added here.
std::unique_ptr<Connection> ConnectPostgres(const std::vector<std::pair<std::string, std::string>>& keywords) {
    try {
        return std::make_unique<PgConnection>(keywords, true);
    } catch (const ConnectionError&) {
        throw;
    } catch (const Error& e) {
        throw ConnectionError(e.what(), e.sqlstate());
    }
}

// Parses with libpq without connecting. An empty return means the text was accepted; a rejection
// always yields a non-empty message, even when libpq supplies none.
std::string CheckPostgresConninfo(const std::string& conninfo) {
    char* err = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), &err);
    if (parsed) {
        PQconninfoFree(parsed);
        return {};
    }
    // Trim works on a copy, so the text outlives the buffer freed below.
    std::string text = err ? Trim(err) : "invalid connection string";
    if (err) PQfreemem(err);
    return text.empty() ? "invalid connection string" : text;
}

}  // namespace sql
