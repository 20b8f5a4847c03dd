// Pure parsing and rewriting behind the drivers: MySQL DSNs, libpq parameters, `?` rewriting, time text, getters.
#include "platform/sql/detail_sql.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace std::chrono;
using sql::Time;

// Takes its fields as UTC, so the expected instants below do not depend on the zone the test
// program runs in.
Time Utc(int y, int mo, int d, int h, int mi, int s, int us = 0) {
    return sql::detail::FromCivil({y, mo, d, h, mi, s, us});
}

// One DSN and the parts it must split into. A TCP address leaves socket empty, and local is true
// only for the row with loc=Local.
struct DsnCase {
    const char* dsn;
    const char* user;
    const char* password;
    const char* net;
    const char* host;
    unsigned port;
    const char* socket;
    const char* db;
    bool local;
};

TEST(MySQLDsn, ParsesTheFormsInUse) {
    const DsnCase cases[] = {
        {"dbaas:secret@tcp(127.0.0.1:13306)/app?charset=utf8mb4&parseTime=True&loc=Local", "dbaas", "secret", "tcp",
         "127.0.0.1", 13306, "", "app", true},
        {"u:@tcp(db.local:1)/d", "u", "", "tcp", "db.local", 1, "", "d", false},
        {"u@tcp(h:2)/d", "u", "", "tcp", "h", 2, "", "d", false},
        {"u:p:a@ss@tcp(h:3)/d", "u", "p:a@ss", "tcp", "h", 3, "", "d", false},
        {"u:p@tcp(x@tcp(h:4)/d", "u", "p@tcp(x", "tcp", "h", 4, "", "d", false},
        {"u:p/w?x@tcp(h:5)/d?loc=UTC", "u", "p/w?x", "tcp", "h", 5, "", "d", false},
        {"root@unix(/run/mysqld/mysqld.sock)/db", "root", "", "unix", "localhost", 3306, "/run/mysqld/mysqld.sock",
         "db", false},
        {"u:p@tcp([::1]:3307)/d", "u", "p", "tcp", "::1", 3307, "", "d", false},
        {"u:p@tcp(h)/d", "u", "p", "tcp", "h", 3306, "", "d", false},
        {"u:p@tcp(h:3306)/", "u", "p", "tcp", "h", 3306, "", "", false},
        {"u:p@/d", "u", "p", "tcp", "127.0.0.1", 3306, "", "d", false},
        {"u:p@tcp(h:1)/my%2Ddb?", "u", "p", "tcp", "h", 1, "", "my-db", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dsn);
        auto cfg = sql::detail::ParseMySQLDsn(c.dsn);
        EXPECT_EQ(cfg.user, c.user);
        EXPECT_EQ(cfg.password, c.password);
        EXPECT_EQ(cfg.net, c.net);
        EXPECT_EQ(cfg.host, c.host);
        EXPECT_EQ(cfg.port, c.port);
        EXPECT_EQ(cfg.socket, c.socket);
        EXPECT_EQ(cfg.db, c.db);
        EXPECT_EQ(cfg.local_time, c.local);
    }
}

TEST(MySQLDsn, ReadsOptions) {
    auto cfg = sql::detail::ParseMySQLDsn(
        "u:p@tcp(h:1)/d?charset=utf8mb4,utf8&loc=UTC&timeout=5s&readTimeout=1m30s&writeTimeout=500ms&x=%41");
    // Of a comma-separated charset list the first entry is taken.
    EXPECT_EQ(cfg.charset, "utf8mb4");
    EXPECT_FALSE(cfg.local_time);
    EXPECT_EQ(cfg.connect_timeout, seconds{5});
    // The units add up: 1m30s is 60 + 30 seconds.
    EXPECT_EQ(cfg.read_timeout, seconds{90});
    // 500ms is rounded up to a full second; cutting it to whole seconds would give 0.
    EXPECT_EQ(cfg.write_timeout, seconds{1});
    // An option the parser has no field for is kept in params, percent-decoded (%41 is 'A').
    EXPECT_EQ(cfg.params.at("x"), "A");
}

TEST(MySQLDsn, RejectsMalformedText) {
    // In order: a port above 65535, port zero, trailing text after the port, a missing
    // parenthesis, a missing slash, a named zone in loc, an unknown duration unit and an empty
    // socket path.
    const char* bad[] = {
        "u:p@tcp(h:99999)/d",
        "u:p@tcp(h:0)/d",
        "u:p@tcp(h:12x)/d",
        "u:p@tcp(h:1",
        "u:p@tcp(h:1)d",
        "u:p@tcp(h:1)/d?loc=Asia%2FShanghai",
        "u:p@tcp(h:1)/d?timeout=5parsecs",
        "u:p@unix()/d",
    };
    for (const char* dsn : bad) {
        SCOPED_TRACE(dsn);
        EXPECT_THROW(sql::detail::ParseMySQLDsn(dsn), sql::Error);
    }
    // A malformed address must not echo the password.
    try {
        // Caught by hand instead of with EXPECT_THROW, because the text of the message has to be
        // searched.
        sql::detail::ParseMySQLDsn("u:hunter2@tcp(h:bad)/d");
        FAIL() << "no error";
    } catch (const sql::Error& e) {
        EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
    }
}

TEST(Placeholders, RewriteOutsideQuotedTextOnly) {
    struct Case {
        const char* in;
        const char* out;
        int params;
    } cases[] = {
        {"SELECT ?", "SELECT $1", 1},
        {"SELECT * FROM t WHERE a = ? AND b IN (?, ?)", "SELECT * FROM t WHERE a = $1 AND b IN ($2, $3)", 3},
        {"SELECT '?', ?", "SELECT '?', $1", 1},
        {"SELECT 'it''s ?', ?", "SELECT 'it''s ?', $1", 1},
        {R"(SELECT E'\' ?', ?)", R"(SELECT E'\' ?', $1)", 1},
        {R"(SELECT 'a\', ?)", R"(SELECT 'a\', $1)", 1},  // no backslash escapes in standard strings
        {R"(SELECT "col?" FROM "t""?" WHERE x = ?)", R"(SELECT "col?" FROM "t""?" WHERE x = $1)", 1},
        {"SELECT $$ ? $$, ?", "SELECT $$ ? $$, $1", 1},
        {"SELECT $tag$ ? $ ? $other$ ? $tag$, ?", "SELECT $tag$ ? $ ? $other$ ? $tag$, $1", 1},
        {"SELECT ? -- what?\n, ?", "SELECT $1 -- what?\n, $2", 2},
        {"SELECT ? -- trailing?", "SELECT $1 -- trailing?", 1},
        {"SELECT /* ? /* nested ? */ ? */ ?", "SELECT /* ? /* nested ? */ ? */ $1", 1},
        {"SELECT a$b, ? FROM t", "SELECT a$b, $1 FROM t", 1},
        {"SELECT $1", "SELECT $1", 0},
        {"SELECT ?::int, ?::text[]", "SELECT $1::int, $2::text[]", 2},
        {"SELECT 'unterminated ?", "SELECT 'unterminated ?", 0},
        {"SELECT 1 - ?, 4/?", "SELECT 1 - $1, 4/$2", 2},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto r = sql::detail::RewritePlaceholders(c.in);
        EXPECT_EQ(r.sql, c.out);
        EXPECT_EQ(r.params, c.params);
    }
}

TEST(PgConnParams, PassesKnownKeysAndTurnsOthersIntoSettings) {
    using Params = std::vector<std::pair<std::string, std::string>>;
    // The "<absent>" marker keeps a missing key apart from a key with an empty value.
    auto find = [](const Params& p, const std::string& key) -> std::string {
        std::string v = "<absent>";
        for (auto& [k, val] : p)
            if (k == key) v = val;  // the last one wins, as in libpq
        return v;
    };
    auto p =
        sql::detail::PgConnParams("host=h user=u password=p dbname=d port=5432 sslmode=disable TimeZone=Asia/Shanghai");
    EXPECT_EQ(find(p, "host"), "h");
    EXPECT_EQ(find(p, "password"), "p");
    EXPECT_EQ(find(p, "sslmode"), "disable");
    // TimeZone is not a libpq keyword, so it travels in options as a -c setting for the session.
    EXPECT_EQ(find(p, "options"), "-c TimeZone=Asia/Shanghai");
    // It must not remain as a key as well, since libpq refuses a connection with an unknown
    // keyword.
    EXPECT_EQ(find(p, "TimeZone"), "<absent>");
    // The default when the text gives no timeout; the next input overrides it with 3.
    EXPECT_EQ(find(p, "connect_timeout"), "10");

    p = sql::detail::PgConnParams(R"(host = h password='a b\'c\\' connect_timeout=3 options='-c geqo=off' x=1)");
    EXPECT_EQ(find(p, "password"), R"(a b'c\)");
    EXPECT_EQ(find(p, "connect_timeout"), "3");
    // Options given by the caller stay in front and the extra settings are appended.
    EXPECT_EQ(find(p, "options"), "-c geqo=off -c x=1");

    p = sql::detail::PgConnParams("postgres://t_u:pw@10.0.0.1:5432/t_u?sslmode=disable");
    // An address goes to libpq whole, in dbname, and with nothing to move no options entry
    // appears.
    EXPECT_EQ(find(p, "dbname"), "postgres://t_u:pw@10.0.0.1:5432/t_u?sslmode=disable");
    EXPECT_EQ(find(p, "options"), "<absent>");

    p = sql::detail::PgConnParams("postgresql://u@h/d?sslmode=disable&TimeZone=UTC&search_path=a%20b");
    // The query part keeps sslmode, which libpq knows; the other two parameters are cut out and
    // become settings.
    EXPECT_EQ(find(p, "dbname"), "postgresql://u@h/d?sslmode=disable");
    // %20 is decoded to a space, which then needs a backslash because spaces separate the
    // arguments in options.
    EXPECT_EQ(find(p, "options"), R"(-c TimeZone=UTC -c search_path=a\ b)");

    EXPECT_THROW(sql::detail::PgConnParams("host"), sql::Error);
    EXPECT_THROW(sql::detail::PgConnParams("host=h password='open"), sql::Error);
}

TEST(TimeText, ParsesBothServersForms) {
    // The rows with an offset name this same instant: 22:07 less 8:00, 19:37 less 5:30 and 09:37
    // plus 4:30 are all 14:07 UTC.
    const Time base = Utc(2024, 3, 5, 14, 7, 9, 123456);
    struct Case {
        const char* text;
        Time want;
    } cases[] = {
        {"2024-03-05 14:07:09.123456+00", base},
        {"2024-03-05 22:07:09.123456+08", base},
        {"2024-03-05 19:37:09.123456+05:30", base},
        {"2024-03-05 09:37:09.123456-0430", base},
        {"2024-03-05T14:07:09.123456Z", base},
        {"2024-03-05T14:07:09.123456+00:00", base},
        {"2024-03-05 14:07:09.123456", base},      // no zone: UTC
        {"2024-03-05 14:07:09.1234567+00", base},  // beyond microseconds: cut
        {"2024-03-05 14:07:09.123+00", Utc(2024, 3, 5, 14, 7, 9, 123000)},
        {"2024-03-05 14:07:09", Utc(2024, 3, 5, 14, 7, 9)},
        {"2024-03-05", Utc(2024, 3, 5, 0, 0, 0)},
        {"1969-12-31 23:59:59.5+00", Utc(1969, 12, 31, 23, 59, 59, 500000)},
        {"1900-01-01 08:05:43+08:05:43", Utc(1900, 1, 1, 0, 0, 0)},
        {"2024-02-29 00:00:00+00", Utc(2024, 2, 29, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto t = sql::detail::ParseTime(c.text);
        // ASSERT stops here on an empty result, before the next line dereferences it.
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(*t, c.want);
    }
    // Bad text gives an empty result, not an exception. The list covers impossible dates (2023 has
    // no 29 February), missing seconds, a one-digit offset, a dot without digits, a zone name and
    // a five-digit year.
    for (const char* bad : {"", "2024-13-01", "2023-02-29 00:00:00", "infinity", "2024-03-05 14:07",
                            "2024-03-05 14:07:09+0", "2024-03-05 14:07:09.+00", "2024-03-05 25:00:00",
                            "0000-00-00 00:00:00", "2024-03-05 14:07:09 UTC", "12024-03-05"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(sql::detail::ParseTime(bad).has_value());
    }
}

TEST(TimeText, FormatsAndConvertsLocalTime) {
    const Time t = Utc(2024, 3, 5, 14, 7, 9, 42);
    // Microseconds are padded to six digits; without the zeros, .42 would read back as 420000.
    EXPECT_EQ(sql::detail::FormatUtc(t), "2024-03-05 14:07:09.000042+00");
    EXPECT_EQ(sql::detail::FormatIso(Utc(1969, 12, 31, 23, 59, 59, 500000)), "1969-12-31T23:59:59.500000+00:00");
    EXPECT_EQ(sql::detail::ParseTime(sql::detail::FormatUtc(t)), t);

    // The test program runs with TZ=Asia/Shanghai: +08:00, and +09:00 in the summers of 1986-1991.
    auto local = sql::detail::ToLocalCivil(t);
    // 14:07 UTC plus 8 hours.
    EXPECT_EQ(local.hour, 22);
    EXPECT_EQ(local.micros, 42);
    EXPECT_EQ(sql::detail::FromLocalCivil(local), t);
    const Time summer88 = Utc(1988, 7, 1, 3, 0, 0, 1);
    auto l88 = sql::detail::ToLocalCivil(summer88);
    EXPECT_EQ(l88.hour, 12);
    // The way back must find the summer offset: 12:00 less 9 hours is 03:00, while the usual
    // +08:00 would give 04:00.
    EXPECT_EQ(sql::detail::FromLocalCivil(l88), summer88);
}

TEST(NumberText, DoublesReadBackExactly) {
    for (double d : {0.1, 1.0 / 3, -1.5e300, 5e-324, std::numeric_limits<double>::max(), -0.0, 123456789.0}) {
        std::string s = sql::detail::FormatDouble(d);
        // Compared exactly, not within a tolerance, so the text must carry enough digits to
        // restore the double.
        EXPECT_EQ(std::strtod(s.c_str(), nullptr), d) << s;
    }
    EXPECT_EQ(sql::detail::FormatDouble(std::numeric_limits<double>::infinity()), "Infinity");
    EXPECT_EQ(sql::detail::FormatDouble(std::nan("")), "NaN");
}

TEST(Bytea, DecodesHexAndEscapeForms) {
    // The length is passed because the bytes begin with NUL. The literal is split so that 'A' is
    // not read as another digit of \xff.
    EXPECT_EQ(sql::detail::DecodeBytea(R"(\x00ff41)"), std::string("\0\xff"
                                                                   "A",
                                                                   3));
    EXPECT_EQ(sql::detail::DecodeBytea(R"(a\\b\000\377)"), std::string("a\\b\0\xff", 5));
    // The failures are an odd number of hex digits, characters that are not hex, and a backslash
    // followed by neither a backslash nor three octal digits.
    EXPECT_FALSE(sql::detail::DecodeBytea(R"(\x0)").has_value());
    EXPECT_FALSE(sql::detail::DecodeBytea(R"(\xzz)").has_value());
    EXPECT_FALSE(sql::detail::DecodeBytea(R"(bad\9)").has_value());
}

TEST(RowsGetters, ConvertTextForms) {
    // Filled by hand, so no server is needed. With one column each cell is a row: 0-2 true forms,
    // 3-5 false forms, 6 to 9 the remaining texts, 10 NULL.
    sql::Rows rows;
    rows.columns_ = {"v"};
    const char* texts[] = {"1", "t", "TRUE", "0", "f", "false", "12.000", "abc", "-9223372036854775808", "2"};
    for (const char* t : texts) rows.cells_.push_back({false, t});
    rows.cells_.push_back({true, ""});
    EXPECT_EQ(rows.size(), 11u);
    // Column lookup ignores case and gives -1 for an unknown name.
    EXPECT_EQ(rows.column("V"), 0);
    EXPECT_EQ(rows.column("w"), -1);
    for (std::size_t r = 0; r < 3; ++r) EXPECT_EQ(rows.boolean(r, 0), true) << r;
    for (std::size_t r = 3; r < 6; ++r) EXPECT_EQ(rows.boolean(r, 0), false) << r;
    EXPECT_EQ(rows.boolean(9, 0), true);
    // "12.000" converts because its fraction is zero.
    EXPECT_EQ(rows.i64(6, 0), 12);
    EXPECT_EQ(rows.i64(8, 0), std::numeric_limits<std::int64_t>::min());
    // A negative number does not fit an unsigned result and throws instead of wrapping.
    EXPECT_THROW(rows.u64(8, 0), sql::Error);
    EXPECT_THROW(rows.i64(7, 0), sql::Error);
    EXPECT_THROW(rows.boolean(7, 0), sql::Error);
    EXPECT_THROW(rows.f64(7, 0), sql::Error);
    EXPECT_THROW(rows.time(7, 0), sql::Error);
    // NULL gives an empty optional, while text that cannot be converted throws.
    EXPECT_FALSE(rows.i64(10, 0).has_value());
    EXPECT_FALSE(rows.text(10, 0).has_value());
    EXPECT_FALSE(rows.time(10, 0).has_value());
}

}  // namespace
