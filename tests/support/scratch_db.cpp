/*
 * Creates randomly named databases on the MySQL or PostgreSQL server that the environment
 * variables describe, and drops them at destruction. Statements and schema queries go straight
 * through the client libraries, on a new connection for each call, so they check the server's
 * state independently of the sql layer that Open returns. The same name and server settings are
 * also written out as configuration text in `{key: value}` form, which a test can adjust with
 * fields of its own. Failures to connect or to run a statement are thrown as runtime_error with
 * the server's message, except in the destructor.
 */
#include "support/scratch_db.h"

#include <libpq-fe.h>
#include <mysql.h>

#include <memory>
#include <random>
#include <stdexcept>

#include "platform/sql/database.h"
#include "support/process.h"

namespace dbtest {

namespace {

using testsupport::RequireEnv;

// Lower-case letters, digits and the underscore after a leading letter need no quoting in SQL, and
// PostgreSQL's folding to lower case leaves them unchanged. An example of the form is sdb_
// followed by 12 characters out of 36.
std::string RandomName() {
    std::random_device rd;
    std::mt19937_64 gen(rd());
    const char* alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s = "sdb_";
    for (int i = 0; i < 12; ++i) s += alphabet[gen() % 36];
    return s;
}

// Wraps the text in double quotes and puts a backslash before quotes and backslashes: a"b becomes
// "a\"b". Other characters pass unchanged.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

struct MyDeleter {
    void operator()(MYSQL* m) const { mysql_close(m); }
};
using MyConn = std::unique_ptr<MYSQL, MyDeleter>;

// An empty `db` selects no database, which is what creating, dropping or looking for one needs.
MyConn MyConnect(const std::string& db) {
    MYSQL* m = mysql_init(nullptr);
    if (!m) throw std::runtime_error("mysql_init failed");
    // Ownership is taken before connecting, so a throw below still closes the handle, after its
    // error text has been copied into the exception.
    MyConn conn(m);
    const std::string host = RequireEnv("MYSQL_HOST"), user = RequireEnv("MYSQL_USER"),
                      pw = RequireEnv("MYSQL_PASSWORD");
    const unsigned port = static_cast<unsigned>(std::stoul(RequireEnv("MYSQL_PORT")));
    if (!mysql_real_connect(m, host.c_str(), user.c_str(), pw.c_str(), db.empty() ? nullptr : db.c_str(), port, nullptr,
                            CLIENT_MULTI_STATEMENTS))
        throw std::runtime_error(std::string("MySQL connect: ") + mysql_error(m));
    return conn;
}

// Returns the first column of the first result set, with NULL as an empty string. Statements
// without a result set don't count as first: "INSERT ...; SELECT id ..." returns the ids. The
// connection permits several statements in one string, so the loop must go through all results for
// each to run and report its error.
std::vector<std::string> MyRun(MYSQL* m, const std::string& sql) {
    if (mysql_query(m, sql.c_str()) != 0)
        throw std::runtime_error("MySQL: " + std::string(mysql_error(m)) + ": " + sql);
    std::vector<std::string> out;
    bool first = true;
    do {
        MYSQL_RES* res = mysql_store_result(m);
        if (res) {
            if (first) {
                while (MYSQL_ROW row = mysql_fetch_row(res)) out.emplace_back(row[0] ? row[0] : "");
            }
            mysql_free_result(res);
            // Later result sets are still fetched and freed, but add no rows to the answer.
            first = false;
        } else if (mysql_field_count(m) != 0) {
            // A null result is normal for a statement without columns; a nonzero column count
            // means that the rows could not be fetched.
            throw std::runtime_error("MySQL: " + std::string(mysql_error(m)));
        }
        // Zero means another result follows, -1 that there is none, and a positive value that the
        // next statement failed.
        int next = mysql_next_result(m);
        if (next > 0) throw std::runtime_error("MySQL: " + std::string(mysql_error(m)) + ": " + sql);
        if (next < 0) break;
    } while (true);
    return out;
}

struct PgDeleter {
    void operator()(PGconn* c) const { PQfinish(c); }
};
using PgConn = std::unique_ptr<PGconn, PgDeleter>;

PgConn PgConnect(const std::string& db) {
    std::string conninfo = "host=" + RequireEnv("PG_HOST") + " port=" + RequireEnv("PG_PORT") +
                           " user=" + RequireEnv("PG_USER") + " password=" + RequireEnv("PG_PASSWORD") +
                           " dbname=" + db + " sslmode=disable";
    // PQconnectdb normally returns an object even when connecting fails; it carries the error text
    // and must be finished, so it is owned before the status check.
    PgConn conn(PQconnectdb(conninfo.c_str()));
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("PostgreSQL connect: ") + PQerrorMessage(conn.get()));
    return conn;
}

// For several statements in one string PQexec hands back the last result only, whereas MyRun keeps
// the first result set. NULL becomes an empty string here too.
std::vector<std::string> PgRun(PGconn* c, const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        // The message belongs to the result, so it is copied before PQclear frees it.
        std::string err = PQresultErrorMessage(r);
        PQclear(r);
        throw std::runtime_error("PostgreSQL: " + err + ": " + sql);
    }
    std::vector<std::string> out;
    if (st == PGRES_TUPLES_OK)
        for (int i = 0; i < PQntuples(r); ++i) out.emplace_back(PQgetisnull(r, i, 0) ? "" : PQgetvalue(r, i, 0));
    PQclear(r);
    return out;
}

// A key already present takes the new value at its old position, and a new key goes to the end:
// {a: 1, b: 2} with {b: 3, c: 4} gives {a: 1, b: 3, c: 4}. If `extra` repeats a key, its last
// value stays.
Fields Merge(Fields base, const Fields& extra) {
    for (const auto& [k, v] : extra) {
        bool replaced = false;
        for (auto& [bk, bv] : base)
            if (bk == k) {
                bv = v;
                replaced = true;
            }
        if (!replaced) base.emplace_back(k, v);
    }
    return base;
}

}  // namespace

// Values are inserted as they stand, so text that needs quotes must come through Quote first. The
// fields (a, 1) and (b, 2) give "{a: 1, b: 2}", and no fields give "{}".
std::string FlowMap(const Fields& fields) {
    std::string out = "{";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ", ";
        out += fields[i].first + ": " + fields[i].second;
    }
    return out + "}";
}

// PostgreSQL connects only to an existing database, hence "postgres" here. If creation throws, the
// destructor does not run.
ScratchDb::ScratchDb(Kind kind) : kind_(kind), name_(RandomName()) {
    if (kind_ == Kind::MySQL) {
        MyRun(MyConnect("").get(), "CREATE DATABASE " + name_ + " CHARACTER SET utf8mb4");
    } else {
        PgRun(PgConnect("postgres").get(), "CREATE DATABASE " + name_);
    }
}

// Picks a name without contacting a server. The destructor drops whatever has been created under
// it by then, and IF EXISTS covers the case of nothing.
ScratchDb::ScratchDb(Kind kind, NameOnly) : kind_(kind), name_(RandomName()) {}

// Asks from outside the database, since connecting to it would fail if it were absent.
bool ScratchDb::Exists() const {
    if (kind_ == Kind::MySQL) return !MyRun(MyConnect("").get(), "SHOW DATABASES LIKE '" + name_ + "'").empty();
    return !PgRun(PgConnect("postgres").get(), "SELECT 1 FROM pg_database WHERE datname = '" + name_ + "'").empty();
}

ScratchDb::~ScratchDb() {
    try {
        if (kind_ == Kind::MySQL) {
            MyRun(MyConnect("").get(), "DROP DATABASE IF EXISTS " + name_);
        } else {
            // PostgreSQL refuses to drop a database with open sessions; FORCE ends them first, so
            // connections left by a test don't keep it alive.
            PgRun(PgConnect("postgres").get(), "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
        }
    } catch (...) {
        // A leftover database on a throwaway server harms nothing.
    }
}

void ScratchDb::Exec(const std::string& sql) const { (void)Column(sql); }

// The connection closes with the call, so session settings, temporary tables and open transactions
// don't carry over to the next one. Put statements that depend on each other into one string.
std::vector<std::string> ScratchDb::Column(const std::string& sql) const {
    if (kind_ == Kind::MySQL) return MyRun(MyConnect(name_).get(), sql);
    return PgRun(PgConnect(name_).get(), sql);
}

std::shared_ptr<sql::Database> ScratchDb::Open() const {
    sql::Options options;
    if (kind_ == Kind::MySQL) {
        options.table_options = "ENGINE=InnoDB";
        return sql::Database::Open(sql::Dialect::MySQL,
                                   RequireEnv("MYSQL_USER") + ":" + RequireEnv("MYSQL_PASSWORD") + "@tcp(" +
                                       RequireEnv("MYSQL_HOST") + ":" + RequireEnv("MYSQL_PORT") + ")/" + name_ +
                                       "?charset=utf8mb4&parseTime=True&loc=Local",
                                   options);
    }
    return sql::Database::Open(sql::Dialect::Postgres,
                               "host=" + RequireEnv("PG_HOST") + " port=" + RequireEnv("PG_PORT") +
                                   " user=" + RequireEnv("PG_USER") + " password=" + RequireEnv("PG_PASSWORD") +
                                   " dbname=" + name_,
                               options);
}

// Fields are merged in order: server-specific ones, common ones, then `extra`, so a test can
// override any of them. Values in `extra` must already be quoted where the text needs it.
std::string ScratchDb::Block(const Fields& extra) const {
    Fields base;
    if (kind_ == Kind::MySQL) {
        base = {{"path", Quote(RequireEnv("MYSQL_HOST"))},
                {"port", Quote(RequireEnv("MYSQL_PORT"))},
                {"config", Quote("charset=utf8mb4&parseTime=True&loc=Local")},
                {"db-name", Quote(name_)},
                {"username", Quote(RequireEnv("MYSQL_USER"))},
                {"password", Quote(RequireEnv("MYSQL_PASSWORD"))},
                {"engine", "InnoDB"}};
    } else {
        base = {{"path", Quote(RequireEnv("PG_HOST"))},
                {"port", Quote(RequireEnv("PG_PORT"))},
                {"config", Quote("sslmode=disable TimeZone=UTC")},
                {"db-name", Quote(name_)},
                {"username", Quote(RequireEnv("PG_USER"))},
                {"password", Quote(RequireEnv("PG_PASSWORD"))}};
    }
    base = Merge(base, {{"prefix", "\"\""},
                        {"singular", "false"},
                        {"max-idle-conns", "2"},
                        {"max-open-conns", "4"},
                        {"log-mode", "silent"},
                        {"log-zap", "false"}});
    return FlowMap(Merge(base, extra));
}

// `extra` is merged into the Block part alone, so it does not replace `disable`, `type` or
// `alias-name`.
std::string ScratchDb::Entry(const std::string& alias, const Fields& extra) const {
    Fields head = {
        {"disable", "false"}, {"type", kind_ == Kind::MySQL ? "mysql" : "pgsql"}, {"alias-name", Quote(alias)}};
    // Block's text minus its braces, behind the entry's own keys.
    std::string block = Block(extra);
    // Joins two maps into one: "{disable: false" without its closing brace, then ", ", then "path:
    // ...}" without its opening one. Block is never empty, so a key follows the comma.
    return FlowMap(head).substr(0, FlowMap(head).size() - 1) + ", " + block.substr(1);
}

// The names come in the table's column order, and an unknown table gives an empty list. Column
// connects to the scratch database, so DATABASE() and current_schema() confine the search to it.
// `table` goes into the SQL text as it stands.
std::vector<std::string> ScratchDb::Columns(const std::string& table) const {
    if (kind_ == Kind::MySQL)
        return Column(
            "SELECT column_name FROM information_schema.columns WHERE "
            "table_schema = DATABASE() AND "
            "table_name = '" +
            table + "' ORDER BY ordinal_position");
    return Column(
        "SELECT column_name FROM information_schema.columns WHERE "
        "table_schema = current_schema() AND "
        "table_name = '" +
        table + "' ORDER BY ordinal_position");
}

// count(*) returns one row even for no match, so [0] exists. The BASE TABLE condition leaves views
// out.
bool ScratchDb::HasTable(const std::string& table) const {
    if (kind_ == Kind::MySQL)
        return Column(
                   "SELECT count(*) FROM information_schema.tables WHERE "
                   "table_schema = DATABASE() AND "
                   "table_name = '" +
                   table + "' AND table_type = 'BASE TABLE'")[0] != "0";
    return Column(
               "SELECT count(*) FROM information_schema.tables WHERE "
               "table_schema = current_schema() AND "
               "table_name = '" +
               table + "' AND table_type = 'BASE TABLE'")[0] != "0";
}

// Lists a column once however many indexes hold it, the primary key's included: indexes on (a, b)
// and (a) give a, b.
std::vector<std::string> ScratchDb::IndexedColumns(const std::string& table) const {
    if (kind_ == Kind::MySQL)
        return Column(
            "SELECT DISTINCT column_name FROM "
            "information_schema.statistics WHERE table_schema = "
            "DATABASE() AND table_name = '" +
            table + "' ORDER BY column_name");
    // indkey holds the column numbers of an index, so an index with indkey "1 3" matches the
    // attributes numbered 1 and 3.
    return Column(
        "SELECT DISTINCT a.attname FROM pg_index i JOIN pg_class t ON t.oid = "
        "i.indrelid "
        "JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = ANY(i.indkey) "
        "WHERE t.relname = '" +
        table +
        "' AND t.relnamespace = current_schema()::regnamespace "
        "ORDER BY a.attname");
}

// For MySQL only, as DATABASE() and the engine column are not available in PostgreSQL. An unknown
// table gives an empty string.
std::string ScratchDb::Engine(const std::string& table) const {
    auto rows = Column(
        "SELECT engine FROM information_schema.tables WHERE "
        "table_schema = DATABASE() AND "
        "table_name = '" +
        table + "'");
    return rows.empty() ? "" : rows[0];
}

// The query runs on a connection that is not in the scratch database, so it doesn't count itself.
int ScratchDb::Sessions() const {
    if (kind_ == Kind::MySQL)
        return std::stoi(MyRun(MyConnect("").get(),
                               "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" + name_ + "'")[0]);
    return std::stoi(
        PgRun(PgConnect("postgres").get(), "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + name_ + "'")[0]);
}

// FreePort closes its socket before returning, so normally nothing listens on the port and
// connecting is refused at once, without a database server. `extra` is merged last and can replace
// any field, the address included.
std::string UnreachableEntry(const std::string& type, const std::string& alias, const Fields& extra) {
    const int closed = testsupport::FreePort();
    Fields f = {{"disable", "false"},
                {"type", Quote(type)},
                {"alias-name", Quote(alias)},
                {"path", "\"127.0.0.1\""},
                {"port", Quote(std::to_string(closed))},
                {"config", "\"\""},
                {"db-name", "\"unreachable_db\""},
                {"username", "\"nobody\""},
                {"password", "\"wrong\""},
                {"max-idle-conns", "2"},
                {"max-open-conns", "4"}};
    return FlowMap(Merge(f, extra));
}

}  // namespace dbtest
