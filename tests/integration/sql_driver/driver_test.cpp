// Both drivers against the real servers: values round-trip, NULLs, inert values, errors, statement cache, broken
// sessions.
#include "platform/sql/driver.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "platform/sql/detail_sql.h"
#include "servers.h"

namespace {

using drvtest::P;
using sql::Dialect;

sql::Time Utc(int y, int mo, int d, int h, int mi, int s, int us = 0) {
    return sql::detail::FromCivil({y, mo, d, h, mi, s, us});
}

// Runs each test once per dialect. A scratch database is shared by the tests of its dialect, so
// tables outlive a test and are created with IF NOT EXISTS or dropped first; the connection is new
// for each test.
class Driver : public ::testing::TestWithParam<Dialect> {
protected:
    // Held through a pointer so that the databases are destroyed at suite teardown and not during
    // static destruction at program exit.
    static void SetUpTestSuite() { dbs_ = new std::map<Dialect, std::unique_ptr<drvtest::ScratchDb>>; }
    static void TearDownTestSuite() {
        delete dbs_;
        dbs_ = nullptr;
    }

    void SetUp() override {
        auto& slot = (*dbs_)[GetParam()];
        // Created on first use. If the constructor throws, the slot stays null and the next test
        // tries again.
        if (!slot) slot = std::make_unique<drvtest::ScratchDb>(GetParam());
        db_ = slot.get();
        // A fresh session per test keeps a killed connection or a changed setting from reaching
        // the next one.
        conn_ = drvtest::Connect(GetParam(), db_->dsn());
    }

    bool mysql() const { return GetParam() == Dialect::MySQL; }

    // A fresh table with one column per value type.
    void MakeValuesTable(const std::string& name) {
        // The name is joined into the SQL as it stands, so pass fixed identifiers only. PostgreSQL
        // has no unsigned BIGINT, hence NUMERIC(20) there: the largest 64-bit value,
        // 18446744073709551615, has 20 digits.
        conn_->Exec("DROP TABLE IF EXISTS " + name);
        if (mysql())
            conn_->Exec("CREATE TABLE " + name +
                        " (id BIGINT AUTO_INCREMENT PRIMARY KEY, u BIGINT UNSIGNED, i BIGINT, d DOUBLE, b BOOLEAN, "
                        "s LONGTEXT, by_ LONGBLOB, t DATETIME(6))");
        else
            conn_->Exec("CREATE TABLE " + name +
                        " (id BIGSERIAL PRIMARY KEY, u NUMERIC(20), i BIGINT, d DOUBLE PRECISION, b BOOLEAN, "
                        "s TEXT, by_ BYTEA, t TIMESTAMPTZ)");
    }

    static std::map<Dialect, std::unique_ptr<drvtest::ScratchDb>>* dbs_;
    // Points into the map and does not own the database.
    drvtest::ScratchDb* db_ = nullptr;
    std::unique_ptr<sql::Connection> conn_;
};

std::map<Dialect, std::unique_ptr<drvtest::ScratchDb>>* Driver::dbs_ = nullptr;

// The fields stand in the order of the columns in the INSERT and SELECT below.
struct Record {
    std::uint64_t u;
    std::int64_t i;
    double d;
    bool b;
    std::string s;
    std::string by;
    sql::Time t;
};

TEST_P(Driver, EveryValueTypeRoundTrips) {
    MakeValuesTable("vals");
    // Picked at the edges: the limits of 64-bit integers, the smallest positive double, text with
    // quotes and markers, and bytes that include NUL, whose length 8 is given explicitly. The
    // 70004-byte value exceeds the 65535 bytes of a plain BLOB, and 2038-01-19 03:14:08 is one
    // second past a signed 32-bit time.
    const Record records[] = {
        {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::min(), 0.1, true,
         "héllo ✓ 中文 😀", std::string("\0\x01\xff'\"\\?\0", 8), Utc(2024, 3, 5, 14, 7, 9, 123456)},
        {0, std::numeric_limits<std::int64_t>::max(), -1.5e300, false, "", std::string(), Utc(1970, 1, 1, 0, 0, 0)},
        {42, -1, 1.0 / 3, true, std::string(5000, 'x') + "end", std::string(70000, '\0') + "tail",
         // Shanghai kept summer time in 1988 (+09:00): the conversion must use the offset of that instant.
         Utc(1988, 7, 1, 3, 0, 0, 1)},
        {7, 0, 5e-324, false, "'); DROP TABLE vals; -- ? $1 \\", "?", Utc(2038, 1, 19, 3, 14, 8, 999999)},
    };
    // Bytes are wrapped in sql::Bytes to keep them distinct from the text value, which is also a
    // std::string.
    for (const auto& r : records)
        conn_->Exec("INSERT INTO vals (u, i, d, b, s, by_, t) VALUES (?, ?, ?, ?, ?, ?, ?)",
                    P(r.u, r.i, r.d, r.b, r.s, sql::Bytes{r.by}, r.t));
    // Ordering by the generated id restores insertion order, so row k can be compared with
    // records[k].
    auto rows = conn_->Query("SELECT u, i, d, b, s, by_, t FROM vals ORDER BY id");
    ASSERT_EQ(rows.size(), std::size(records));
    EXPECT_EQ(rows.columns(), (std::vector<std::string>{"u", "i", "d", "b", "s", "by_", "t"}));
    // Column 5 holds bytes and column 4 text; the driver has to tell the two apart.
    EXPECT_TRUE(rows.binary_.at(5));
    EXPECT_FALSE(rows.binary_.at(4));
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(k);
        const Record& r = records[k];
        EXPECT_EQ(rows.u64(k, 0), r.u);
        EXPECT_EQ(rows.i64(k, 1), r.i);
        EXPECT_EQ(rows.f64(k, 2), r.d);
        EXPECT_EQ(rows.boolean(k, 3), r.b);
        EXPECT_EQ(rows.text(k, 4), r.s);
        EXPECT_EQ(rows.bytes(k, 5), sql::Bytes{r.by});
        EXPECT_EQ(rows.time(k, 6), r.t) << rows.cell(k, 6).text;
    }
    // The statement with SQL text inside a value did nothing but store it.
    EXPECT_EQ(*conn_->Query("SELECT COUNT(*) FROM vals").i64(0, 0), 4);
}

TEST_P(Driver, TimesAreStoredInTheAgreedZone) {
    const sql::Time t = Utc(2024, 3, 5, 14, 7, 9, 123456);
    if (mysql()) {
        // loc=Local: a DATETIME holds the wall time of the process's zone (Asia/Shanghai, +08:00).
        conn_->Exec("CREATE TABLE IF NOT EXISTS wall (t DATETIME(6))");
        conn_->Exec("INSERT INTO wall VALUES (?)", P(t));
        // The server formats the value, so this checks what is stored without the driver's own
        // conversion back: 14:07 UTC plus 8 hours is 22:07.
        auto rows = conn_->Query("SELECT DATE_FORMAT(t, '%Y-%m-%d %H:%i:%s.%f') FROM wall");
        EXPECT_EQ(rows.text(0, 0), "2024-03-05 22:07:09.123456");
        // A wall time written by SQL text reads back as that local instant.
        rows = conn_->Query("SELECT CAST('1988-07-01 12:00:00.5' AS DATETIME(6)), CAST('2024-03-05' AS DATE)");
        // Summer time applied on that date, so 12:00 less 9 hours is 03:00 UTC, and .5 is 500000
        // microseconds.
        EXPECT_EQ(rows.time(0, 0), Utc(1988, 7, 1, 3, 0, 0, 500000)) << rows.cell(0, 0).text;
        EXPECT_EQ(rows.text(0, 1), "2024-03-05");
    } else {
        // The DSN's TimeZone=Asia/Shanghai reached the session; timestamptz text carries the offset.
        EXPECT_EQ(conn_->Query("SHOW TimeZone").text(0, 0), drvtest::kZone);
        // The first column comes back as a time to be parsed, the second as text made by the
        // server, which shows the session's offset.
        auto rows = conn_->Query("SELECT ?::timestamptz, (?::timestamptz)::text", P(t, t));
        EXPECT_EQ(rows.time(0, 0), t);
        EXPECT_EQ(rows.text(0, 1), "2024-03-05 22:07:09.123456+08");
        // timestamp without zone columns hold UTC wall time.
        conn_->Exec("CREATE TABLE IF NOT EXISTS wall (t TIMESTAMP(6))");
        conn_->Exec("INSERT INTO wall VALUES (?)", P(t));
        rows = conn_->Query("SELECT t, t::text FROM wall");
        // The text of a plain timestamp has no offset, and the parser then reads it as UTC.
        EXPECT_EQ(rows.time(0, 0), t);
        EXPECT_EQ(rows.text(0, 1), "2024-03-05 14:07:09.123456");
    }
}

TEST_P(Driver, NullsInAndOut) {
    MakeValuesTable("nulls");
    // Seven empty values, one for each listed column.
    conn_->Exec("INSERT INTO nulls (u, i, d, b, s, by_, t) VALUES (?, ?, ?, ?, ?, ?, ?)",
                std::vector<sql::Value>(7, std::monostate{}));
    auto rows = conn_->Query("SELECT u, i, d, b, s, by_, t FROM nulls");
    ASSERT_EQ(rows.size(), 1u);
    for (std::size_t c = 0; c < 7; ++c) EXPECT_TRUE(rows.is_null(0, c)) << c;
    // The getters report NULL as an empty optional, not as zero or an exception.
    EXPECT_FALSE(rows.u64(0, 0).has_value());
    EXPECT_FALSE(rows.bytes(0, 5).has_value());
    EXPECT_FALSE(rows.time(0, 6).has_value());
    // An empty string is not NULL.
    rows = conn_->Query("SELECT ?, ?", P(std::string(), std::monostate{}));
    EXPECT_EQ(rows.text(0, 0), "");
    EXPECT_FALSE(rows.text(0, 1).has_value());
}

TEST_P(Driver, ValuesNeverBecomeSql) {
    conn_->Exec("CREATE TABLE IF NOT EXISTS users (name VARCHAR(200))");
    conn_->Exec("INSERT INTO users VALUES (?)", P(std::string("alice")));
    // Joined into the query, the first value would make the condition name = '' OR '1'='1' and
    // return alice. The values "?" and "$1" check that bound text is not scanned for placeholders.
    const std::string hostile[] = {"' OR '1'='1",  "x'; DROP TABLE users; --", "\\' OR 1=1 #", "?", "$1",
                                   "\" OR \"\"=\""};
    for (const auto& h : hostile) {
        SCOPED_TRACE(h);
        // No user has such a name, so a row here would mean the value had been run as SQL.
        EXPECT_TRUE(conn_->Query("SELECT name FROM users WHERE name = ?", P(h)).empty());
    }
    // A question mark inside a literal is text, not a placeholder.
    auto rows = conn_->Query("SELECT '?' AS q, ? AS p, 'it''s' AS r", P(std::string("v")));
    EXPECT_EQ(rows.text(0, 0), "?");
    EXPECT_EQ(rows.text(0, 1), "v");
    EXPECT_EQ(rows.text(0, 2), "it's");
    // The table still exists and holds just the one row.
    EXPECT_EQ(*conn_->Query("SELECT COUNT(*) FROM users").i64(0, 0), 1);
}

TEST_P(Driver, ExecReportsAffectedRowsAndIds) {
    conn_->Exec("CREATE TABLE IF NOT EXISTS items (id " + std::string(mysql() ? "BIGINT AUTO_INCREMENT" : "BIGSERIAL") +
                " PRIMARY KEY, n INT)");
    // On MySQL the new id comes with the Exec result; on PostgreSQL it is read with RETURNING
    // through Query. Both branches leave four rows with n from 1 to 4.
    if (mysql()) {
        auto r1 = conn_->Exec("INSERT INTO items (n) VALUES (?)", P(1));
        EXPECT_EQ(r1.affected_rows, 1u);
        EXPECT_GT(r1.last_insert_id, 0u);
        auto r2 = conn_->Exec("INSERT INTO items (n) VALUES (?), (?), (?)", P(2, 3, 4));
        EXPECT_EQ(r2.affected_rows, 3u);
        // If the first insert got id 1, the batch gets 2, 3 and 4, and 2 is reported.
        EXPECT_EQ(r2.last_insert_id, r1.last_insert_id + 1);  // the first id of the batch
    } else {
        auto ids = conn_->Query("INSERT INTO items (n) VALUES (?), (?), (?), (?) RETURNING id", P(1, 2, 3, 4));
        ASSERT_EQ(ids.size(), 4u);
        EXPECT_EQ(*ids.i64(3, 0), *ids.i64(0, 0) + 3);
    }
    // Matches n = 3 and n = 4, which become 13 and 14.
    EXPECT_EQ(conn_->Exec("UPDATE items SET n = n + 10 WHERE n >= ?", P(3)).affected_rows, 2u);
    // Matching no row is a result of 0, not an error.
    EXPECT_EQ(conn_->Exec("DELETE FROM items WHERE n = ?", P(999)).affected_rows, 0u);
    EXPECT_EQ(conn_->Exec("DELETE FROM items").affected_rows, 4u);
}

TEST_P(Driver, ErrorsCarryServerTextAndSqlstate) {
    // The two servers use different SQLSTATE codes for the same mistake. The text "uplicate"
    // leaves out the first letter so that it matches either capitalisation.
    struct Case {
        std::string sql;
        std::string mysql_state, pg_state;
        std::string text;  // part of the server's message
    } cases[] = {
        {"SELECT * FROM no_such_table", "42S02", "42P01", "no_such_table"},
        {"SELEC 1", "42000", "42601", "SELEC"},
        {"INSERT INTO dup VALUES (1)", "23000", "23505", "uplicate"},
    };
    conn_->Exec("CREATE TABLE IF NOT EXISTS dup (id INT PRIMARY KEY)");
    // Emptying the table first lets the next insert succeed; its row then causes the duplicate key
    // in the third case.
    conn_->Exec("DELETE FROM dup");
    conn_->Exec("INSERT INTO dup VALUES (1)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // The ConnectionError handler stands first, so that error fails the test instead of
        // passing for the expected statement error.
        try {
            conn_->Exec(c.sql);
            ADD_FAILURE() << "no error";
        } catch (const sql::ConnectionError& e) {
            ADD_FAILURE() << "a statement error must not count as a broken connection: " << e.what();
        } catch (const sql::Error& e) {
            EXPECT_EQ(e.sqlstate(), mysql() ? c.mysql_state : c.pg_state);
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
    }
    // The wrong number of values is refused before anything runs.
    EXPECT_THROW(conn_->Query("SELECT ?, ?", P(1)), sql::Error);
    EXPECT_THROW(conn_->Query("SELECT 1", P(1)), sql::Error);
    // The session is still usable.
    EXPECT_FALSE(conn_->broken());
    EXPECT_TRUE(conn_->Ping());
    EXPECT_EQ(*conn_->Query("SELECT ?", P(5)).i64(0, 0), 5);
}

TEST_P(Driver, ReportsServerVersion) {
    // The MySQL dialect is tested against a MariaDB server, whose version text contains that name.
    std::string v = conn_->ServerVersion();
    if (mysql())
        EXPECT_NE(v.find("MariaDB"), std::string::npos) << v;
    else
        EXPECT_EQ(v.substr(0, 3), "15.") << v;
}

TEST_P(Driver, StatementCacheStaysBoundedAndCorrect) {
    // More distinct statements than the cache holds; every answer must still be the statement's own.
    for (int round = 0; round < 2; ++round)
        for (int k = 0; k < 300; ++k) {
            // The number is part of the SQL text, so each k is a statement of its own. A mixed-up
            // cache entry would show in the sum: k = 7 must give 1007.
            auto rows = conn_->Query("SELECT ? + " + std::to_string(k), P(1000));
            ASSERT_EQ(*rows.i64(0, 0), 1000 + k);
        }
    if (!mysql()) {
        // This view lists the statements prepared in the current session, so it shows that evicted
        // ones are released on the server too. Without eviction there would be at least 300.
        int held = int(*conn_->Query("SELECT count(*) FROM pg_prepared_statements").i64(0, 0));
        EXPECT_LE(held, 256);
        EXPECT_GE(held, 200);  // statements are actually kept
    }
}

TEST_P(Driver, CachedStatementFollowsTableChanges) {
    conn_->Exec("DROP TABLE IF EXISTS shape");
    conn_->Exec("CREATE TABLE shape (id INT PRIMARY KEY, a INT)");
    conn_->Exec("INSERT INTO shape VALUES (1, 10)");
    // The same text is used before and after the ALTER, so the second run meets the cached
    // statement. PostgreSQL refuses to run a prepared statement whose result columns have changed,
    // and the caller must not see that error.
    const char* q = "SELECT * FROM shape WHERE id = ?";
    EXPECT_EQ(conn_->Query(q, P(1)).columns().size(), 2u);
    conn_->Exec("ALTER TABLE shape ADD COLUMN b VARCHAR(10) DEFAULT 'x'");
    auto rows = conn_->Query(q, P(1));
    // ASSERT guards the access to the third column below.
    ASSERT_EQ(rows.columns().size(), 3u);
    EXPECT_EQ(rows.text(0, 2), "x");
}

TEST_P(Driver, KilledSessionThrowsConnectionError) {
    // The kill comes from a second connection. The session's id is asked for over conn_ while it
    // still works.
    auto admin = db_->Admin();
    db_->Kill(*admin, drvtest::SessionId(*conn_));
    EXPECT_THROW(conn_->Query("SELECT 1"), sql::ConnectionError);
    EXPECT_TRUE(conn_->broken());
    // Ping reports a dead session by returning false; it does not throw.
    EXPECT_FALSE(conn_->Ping());
    // A second query fails as well: the connection stays broken and does not silently reconnect.
    EXPECT_THROW(conn_->Query("SELECT 1"), sql::ConnectionError);
}

TEST_P(Driver, BadPasswordFailsWithoutEchoingIt) {
    try {
        drvtest::Connect(GetParam(), db_->bad_password_dsn());
        FAIL() << "connected with a wrong password";
    } catch (const sql::ConnectionError& e) {
        std::string what = e.what();
        EXPECT_EQ(what.find("wrong-secret-xyz"), std::string::npos) << what;
        // Hiding the password must not hide the reason, so the server's own wording has to remain
        // in the message.
        EXPECT_NE(what.find(mysql() ? "Access denied" : "password authentication failed"), std::string::npos) << what;
    }
}

TEST_P(Driver, DdlAndSessionCommandsRun) {
    conn_->Exec("CREATE TABLE IF NOT EXISTS ddl_t (id INT)");
    // Has no IF NOT EXISTS, so it relies on the index being new in this scratch database.
    conn_->Exec("CREATE INDEX idx_ddl_t_id ON ddl_t (id)");
    conn_->Exec(mysql() ? "SET @x = 5" : "SET application_name = 'drv'");
    // Commands other than SELECT can return rows through Query. On MySQL the list holds at least
    // the table made above.
    auto rows = conn_->Query(mysql() ? "SHOW TABLES" : "SHOW application_name");
    EXPECT_FALSE(rows.empty());
    // Only one statement per call.
    EXPECT_THROW(conn_->Exec("SELECT 1; SELECT 2"), sql::Error);
}

// Names the variants by dialect, so a test appears as Servers/Driver.NullsInAndOut/MySQL instead
// of with an index.
INSTANTIATE_TEST_SUITE_P(Servers, Driver, ::testing::Values(Dialect::MySQL, Dialect::Postgres),
                         [](const auto& info) { return info.param == Dialect::MySQL ? "MySQL" : "Postgres"; });

}  // namespace

namespace {

// A database name that reads like a connection string (it may come from a request) names a database; only a
// postgres:// address is expanded.
TEST(PostgresAddress, ADbnameIsNeverExpanded) {
    // Has a database of its own and no fixture, because the case exists for one dialect only.
    drvtest::ScratchDb db(Dialect::Postgres);
    const std::string dsn = db.dsn();
    const std::size_t at = dsn.find("dbname=");
    // The DSN must have another key after dbname: with no space found, substr would throw
    // std::out_of_range.
    const std::size_t end = dsn.find(' ', at);
    // The quotes keep a value with spaces in one piece. The value itself must not contain a quote
    // or a backslash.
    auto with_dbname = [&](const std::string& value) {
        return dsn.substr(0, at) + "dbname='" + value + "'" + dsn.substr(end);
    };
    // Expanded, this would connect to the scratch database itself.
    const std::string hostile = "dbname=" + db.name() + " port=" + drvtest::Env("PG_PORT");
    try {
        drvtest::Connect(Dialect::Postgres, with_dbname(hostile));
        ADD_FAILURE() << "connected through a database name";
    } catch (const sql::ConnectionError& e) {
        // This server message proves that the login got through and the whole string was looked up
        // as a database name.
        EXPECT_NE(std::string(e.what()).find("does not exist"), std::string::npos) << e.what();
    }
    // The counter-check: the same splice with the real name connects, so the failure above came
    // from the name and not from the edited DSN.
    EXPECT_NO_THROW(drvtest::Connect(Dialect::Postgres, with_dbname(db.name())));
}

}  // namespace
