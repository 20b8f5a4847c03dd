/*
 * Creates a randomly named database on a MySQL or PostgreSQL server for the lifetime of a
 * ScratchDb object, and counts or ends the sessions in it. The constructor builds the DSN from
 * environment variables, then creates the database over a short-lived admin connection; the
 * destructor opens another one to drop it. Admin connections do not select the scratch database,
 * so they work before it exists and stay out of the counts.
 */
#include "servers.h"

#include <cstdlib>
#include <ctime>
#include <random>
#include <stdexcept>

namespace drvtest {

namespace {

// Runs before main: every connection of this program sees a zone eight (or, in 1988 summers, nine) hours east.
const bool zone_set = [] {
    // The last argument overwrites a TZ inherited from the environment; tzset then makes the C
    // library read the new value.
    setenv("TZ", kZone, 1);
    tzset();
    return true;
}();

std::string RandomSuffix() {
    std::random_device rd;
    std::mt19937_64 gen(rd());
    // Lower-case letters and digits only: the name goes unquoted into SQL, where PostgreSQL folds
    // capitals to lower case, while the DSN carries it as written.
    const char* alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int i = 0; i < 10; ++i) s += alphabet[gen() % 36];
    return s;
}

}  // namespace

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v)
        throw std::runtime_error(std::string(name) +
                                 " is not set: start the services first: eval \"$(scripts/services start DIR)\"");
    return v;
}

std::unique_ptr<sql::Connection> Connect(sql::Dialect dialect, const std::string& dsn) {
    return dialect == sql::Dialect::MySQL ? sql::ConnectMySQL(dsn) : sql::ConnectPostgres(dsn);
}

std::int64_t SessionId(sql::Connection& conn) {
    auto rows =
        conn.Query(conn.dialect() == sql::Dialect::MySQL ? "SELECT CONNECTION_ID()" : "SELECT pg_backend_pid()");
    return *rows.i64(0, 0);
}

ScratchDb::ScratchDb(sql::Dialect dialect) : dialect_(dialect), name_("drv_" + RandomSuffix()) {
    (void)zone_set;
    if (dialect == sql::Dialect::MySQL) {
        dsn_ = Env("MYSQL_USER") + ":" + Env("MYSQL_PASSWORD") + "@tcp(" + Env("MYSQL_HOST") + ":" + Env("MYSQL_PORT") +
               ")/" + name_ + "?charset=utf8mb4&parseTime=True&loc=Local";
    } else {
        dsn_ = "host=" + Env("PG_HOST") + " user=" + Env("PG_USER") + " password=" + Env("PG_PASSWORD") +
               " dbname=" + name_ + " port=" + Env("PG_PORT") + " sslmode=disable TimeZone=" + kZone;
    }
    auto admin = Admin();
    admin->Exec(dialect == sql::Dialect::MySQL ? "CREATE DATABASE " + name_ + " CHARACTER SET utf8mb4"
                                               : "CREATE DATABASE " + name_);
}

ScratchDb::~ScratchDb() {
    // Destructors are noexcept by default, so an exception leaving this one, even from a failed
    // connect, would end the test program.
    try {
        auto admin = Admin();
        if (dialect_ == sql::Dialect::MySQL) {
            admin->Exec("DROP DATABASE IF EXISTS " + name_);
        } else {
            // PostgreSQL refuses to drop a database that still has sessions. FORCE in the next
            // statement also ends one that connects in between.
            admin->Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = ?", P(name_));
            admin->Exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
        }
    } catch (...) {
        // Leftover scratch databases are harmless on throwaway servers.
    }
}

std::string ScratchDb::AdminDsn() const {
    if (dialect_ == sql::Dialect::MySQL)
        return Env("MYSQL_USER") + ":" + Env("MYSQL_PASSWORD") + "@tcp(" + Env("MYSQL_HOST") + ":" + Env("MYSQL_PORT") +
               ")/";
    return "host=" + Env("PG_HOST") + " user=" + Env("PG_USER") + " password=" + Env("PG_PASSWORD") +
           " dbname=postgres port=" + Env("PG_PORT") + " sslmode=disable";
}

std::string ScratchDb::bad_password_dsn() const {
    std::string dsn = dsn_;
    // The delimiters keep the match on the password field: with user and password both root,
    // root:root@tcp( matches at :root@, not at the user name.
    std::string pw =
        dialect_ == sql::Dialect::MySQL ? ":" + Env("MYSQL_PASSWORD") + "@" : "password=" + Env("PG_PASSWORD");
    std::string wrong = dialect_ == sql::Dialect::MySQL ? ":wrong-secret-xyz@" : "password=wrong-secret-xyz";
    dsn.replace(dsn.find(pw), pw.size(), wrong);
    return dsn;
}

std::unique_ptr<sql::Connection> ScratchDb::Admin() const { return Connect(dialect_, AdminDsn()); }

int ScratchDb::Sessions(sql::Connection& admin) const {
    auto rows = dialect_ == sql::Dialect::MySQL
                    ? admin.Query("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = ?", P(name_))
                    : admin.Query("SELECT count(*) FROM pg_stat_activity WHERE datname = ?", P(name_));
    return int(*rows.i64(0, 0));
}

void ScratchDb::Kill(sql::Connection& admin, std::int64_t session_id) const {
    if (dialect_ == sql::Dialect::MySQL) {
        admin.Exec("KILL " + std::to_string(session_id));
    } else {
        // The id is 64-bit and the function takes an int, hence the cast. A signal that could not
        // be sent may come back as false without an error, so the result is checked.
        auto rows = admin.Query("SELECT pg_terminate_backend(?::int)", P(session_id));
        if (!*rows.boolean(0, 0)) throw std::runtime_error("pg_terminate_backend failed");
    }
}

}  // namespace drvtest
