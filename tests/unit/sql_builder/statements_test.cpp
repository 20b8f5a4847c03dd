/*
 * Checks the statements the query builder produces, both SQL text and bound values, without
 * running them. A query is created from a context, which supplies dialect and naming, collects
 * conditions, order and paging through chained calls, and is turned into text by a final call such
 * as SelectStatement or DeleteStatement. Values travel apart from the text, so their order must
 * match the question marks. Further tests cover placeholder expansion, record descriptions and the
 * log line for a trace.
 */
#include <gtest/gtest.h>

#include "platform/sql/naming.h"
#include "platform/sql/query.h"
#include "unit/sql_builder/test_records.h"

namespace {

using sql::Dialect;
using testrec::User;

// Both contexts receive the address of opts, so they see the prefix although the constructor body
// sets it after they are initialized. Code that copies this fixture would leave the copied
// contexts pointing at the old opts.
struct Dialects : ::testing::Test {
    Dialects() { opts.naming.table_prefix = "sys_"; }
    sql::Options opts;
    sql::Context my{Dialect::MySQL, &opts};
    sql::Context pg{Dialect::Postgres, &opts};
};

// Whole-record selects list the columns by name in declaration order, so adding a field to User
// changes this text and the Postgres one below.
const std::string kUserColsMy =
    "`id`,`created_at`,`updated_at`,`deleted_at`,`uuid`,`username`,`password`,`nick_name`,`enable`,`authority_id`,"
    "`phone`";
const std::string kUserColsPg =
    "\"id\",\"created_at\",\"updated_at\",\"deleted_at\",\"uuid\",\"username\",\"password\",\"nick_name\","
    "\"enable\",\"authority_id\",\"phone\"";

// The size test must come first: with a longer tail the unsigned subtraction would wrap and
// compare would throw std::out_of_range.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(Dialects, FirstSkipsSoftDeletedRowsAndOrdersByPrimaryKey) {
    auto st = sql::Query<User>(my).Where("username = ?", "bob").FirstStatement();
    EXPECT_EQ(st.sql, "SELECT " + kUserColsMy +
                          " FROM `sys_users` WHERE (username = ?) AND `deleted_at` IS NULL ORDER BY `id` LIMIT 1");
    ASSERT_EQ(st.params.size(), 1u);
    EXPECT_EQ(st.params[0], sql::Value(std::string("bob")));

    st = sql::Query<User>(pg).FirstStatement();
    EXPECT_EQ(st.sql,
              "SELECT " + kUserColsPg + " FROM \"sys_users\" WHERE \"deleted_at\" IS NULL ORDER BY \"id\" LIMIT 1");

    // Unscoped removes the soft-delete filter, and with no other condition the WHERE disappears as
    // well.
    st = sql::Query<User>(pg).Unscoped().SelectStatement();
    EXPECT_EQ(st.sql, "SELECT " + kUserColsPg + " FROM \"sys_users\"");
}

TEST_F(Dialects, ConditionGroupsListsAndLike) {
    // Or joins its condition to everything gathered so far, giving (A AND B) OR C. The soft-delete
    // filter is added outside that group, so the OR branch cannot bring back deleted rows.
    auto st = sql::Query<User>(my)
                  .Where("id IN ?", std::vector<std::uint64_t>{1, 2, 3})
                  .Where("enable = ?", 1)
                  .Or("username LIKE ?", sql::Contains("a_b"))
                  .CountStatement();
    EXPECT_EQ(st.sql,
              "SELECT count(*) FROM `sys_users` WHERE (((id IN (?,?,?)) AND (enable = ?)) OR (username LIKE ?)) AND "
              "`deleted_at` IS NULL");
    // The list of three becomes three placeholders and three values, in the order of the text.
    // Contains escapes the underscore, so "a_b" does not match "axb".
    const std::vector<sql::Value> want{std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3}, std::int64_t{1},
                                       std::string("%a\\_b%")};
    EXPECT_EQ(st.params, want);

    // An empty list matches nothing instead of producing invalid SQL.
    st = sql::Query<User>(pg).Unscoped().Where("id IN ?", std::vector<int>{}).CountStatement();
    // A comparison with NULL is never true, so no row qualifies. A condition standing alone gets
    // no parentheses.
    EXPECT_EQ(st.sql, "SELECT count(*) FROM \"sys_users\" WHERE id IN (NULL)");
    EXPECT_TRUE(st.params.empty());

    // A condition with its own alternatives stays one unit when added to a query, so its OR cannot
    // absorb the enable test. The four values are one for enable, one for nick_name and two for
    // BETWEEN.
    sql::Cond group("nick_name = ?", "a");
    group.Or(sql::Cond("created_at BETWEEN ? AND ?", sql::Time{}, sql::Time{}));
    st = sql::Query<User>(pg).Unscoped().Where("enable = ?", 1).Where(group).CountStatement();
    EXPECT_EQ(st.sql,
              "SELECT count(*) FROM \"sys_users\" WHERE (enable = ?) AND ((nick_name = ?) OR (created_at BETWEEN ? "
              "AND ?))");
    EXPECT_EQ(st.params.size(), 4u);
}

TEST(SqlPlaceholders, ExpandOnlyOutsideQuotesAndCountArguments) {
    sql::Statement st;
    // Of the five question marks only the second is a placeholder. The doubled quote in 'it''s ?'
    // must not end the literal, or the last mark would be counted too.
    sql::AppendExpanded(st, "a = '?' AND b = ? AND c = \"?\" AND d = `?` AND e = 'it''s ?'",
                        {sql::Arg(sql::Value(std::int64_t{1}))});
    EXPECT_EQ(st.sql, "a = '?' AND b = ? AND c = \"?\" AND d = `?` AND e = 'it''s ?'");
    EXPECT_EQ(st.params.size(), 1u);

    sql::Statement none;
    // Too few arguments and too many are both errors. An empty Value still counts as one argument.
    EXPECT_THROW(sql::AppendExpanded(none, "a = ? AND b = ?", {sql::Arg(sql::Value())}), sql::Error);
    EXPECT_THROW(sql::AppendExpanded(none, "a = 1", {sql::Arg(sql::Value())}), sql::Error);
}

TEST_F(Dialects, PagingEdges) {
    struct Case {
        std::int64_t page, size;
        const char* my_tail;
        const char* pg_tail;
    };
    // The offset is (page - 1) * size, so page 3 of size 10 skips 20 rows. An offset of zero is
    // left out, and pages below 1 act as page 1.
    const Case cases[] = {
        {3, 10, " LIMIT 10 OFFSET 20", " LIMIT 10 OFFSET 20"},
        {1, 10, " LIMIT 10", " LIMIT 10"},
        {0, 10, " LIMIT 10", " LIMIT 10"},  // page 0: first page
        {-1, 5, " LIMIT 5", " LIMIT 5"},
        {1, 0, "\"sys_roles\"", "\"sys_roles\""},  // pageSize 0: every row
        {3, 0, "\"sys_roles\"", "\"sys_roles\""},
    };
    for (const auto& c : cases) {
        auto m = sql::Query<testrec::Role>(my).Page(c.page, c.size).SelectStatement().sql;
        auto p = sql::Query<testrec::Role>(pg).Page(c.page, c.size).SelectStatement().sql;
        std::string my_tail = c.my_tail;
        // With size 0 the statement must end at the table name, with no LIMIT or OFFSET. The cases
        // spell that name the Postgres way, so it is changed to backticks for MySQL.
        if (my_tail == "\"sys_roles\"") my_tail = "`sys_roles`";
        EXPECT_TRUE(EndsWith(m, my_tail)) << c.page << "/" << c.size << ": " << m;
        EXPECT_TRUE(EndsWith(p, c.pg_tail)) << c.page << "/" << c.size << ": " << p;
    }
    // An offset alone: MySQL needs a limit in front of it.
    EXPECT_TRUE(EndsWith(sql::Query<testrec::Role>(my).Offset(5).SelectStatement().sql,
                         " LIMIT 18446744073709551615 OFFSET 5"));
    EXPECT_TRUE(EndsWith(sql::Query<testrec::Role>(pg).Offset(5).SelectStatement().sql, "\"sys_roles\" OFFSET 5"));
}

TEST_F(Dialects, OrderOnlyByKnownOrAllowedColumns) {
    auto st = sql::Query<User>(my).Order("username", sql::Dir::Desc).Order("id").SelectStatement();
    EXPECT_TRUE(EndsWith(st.sql, " ORDER BY `username` DESC,`id`")) << st.sql;
    // FirstStatement adds the primary key after the requested order, so rows with equal usernames
    // still have a fixed order.
    st = sql::Query<User>(pg).Order("username", sql::Dir::Desc).FirstStatement();
    EXPECT_TRUE(EndsWith(st.sql, " ORDER BY \"username\" DESC,\"id\" LIMIT 1")) << st.sql;

    st = sql::Query<User>(pg).OrderAllowed("nick_name", {"id", "nick_name"}, sql::Dir::Desc).SelectStatement();
    EXPECT_TRUE(EndsWith(st.sql, " ORDER BY \"nick_name\" DESC")) << st.sql;

    sql::Query<User> q(my);
    // The requested name must match an entry of the list, so text with extra SQL never reaches the
    // statement.
    EXPECT_THROW(q.OrderAllowed("id desc; DROP TABLE sys_users", {"id", "nick_name"}), sql::InvalidColumn);
    // A real column is refused as well when the list does not name it.
    EXPECT_THROW(q.OrderAllowed("password", {"id", "nick_name"}), sql::InvalidColumn);
    EXPECT_THROW(q.Order("no_such_column"), sql::InvalidColumn);
    // The rejected calls must leave the query as it was, without a partly added order.
    EXPECT_EQ(q.SelectStatement().sql.find("ORDER"), std::string::npos);
    try {
        q.OrderAllowed("bad", {"id"});
        // Reached only if nothing was thrown; the catch block would otherwise be skipped and the
        // test would pass.
        FAIL();
    } catch (const sql::InvalidColumn& e) {
        EXPECT_STREQ(e.what(), "invalid order column: bad");
    }
}

TEST_F(Dialects, UpdatesNameColumnsAndRefuseWithoutConditions) {
    // Columns may be given by column name or by declared field name: "Enable" comes out as
    // `enable`. The SET values are bound before the WHERE value, following the text.
    auto st = sql::Query<User>(my).Where("id = ?", 5).UpdateStatement({{"nick_name", "x"}, {"Enable", 2}});
    EXPECT_EQ(st.sql, "UPDATE `sys_users` SET `nick_name`=?,`enable`=? WHERE (id = ?) AND `deleted_at` IS NULL");
    const std::vector<sql::Value> want{std::string("x"), std::int64_t{2}, std::int64_t{5}};
    EXPECT_EQ(st.params, want);

    EXPECT_THROW(sql::Query<User>(my).Where("id = ?", 5).UpdateStatement({{"nick_name; --", "x"}}), sql::InvalidColumn);
    // The automatic soft-delete filter does not count as a condition, so an update or delete
    // without Where is refused before it can touch the whole table.
    EXPECT_THROW(sql::Query<User>(my).UpdateStatement({{"nick_name", "x"}}), sql::MissingWhere);
    EXPECT_THROW(sql::Query<User>(my).DeleteStatement(), sql::MissingWhere);
}

TEST_F(Dialects, DeleteIsSoftUnlessUnscopedOrWithoutDeletedAt) {
    // For a record with a soft-delete column, deleting writes a time into it and skips rows
    // already deleted. Unscoped turns this into a real DELETE, which is also what Role gets below.
    auto st = sql::Query<User>(pg).Where("id = ?", 5).DeleteStatement();
    EXPECT_EQ(st.sql, "UPDATE \"sys_users\" SET \"deleted_at\"=? WHERE (id = ?) AND \"deleted_at\" IS NULL");
    st = sql::Query<User>(pg).Unscoped().Where("id = ?", 5).DeleteStatement();
    EXPECT_EQ(st.sql, "DELETE FROM \"sys_users\" WHERE id = ?");
    st = sql::Query<testrec::Role>(my).Where("authority_id = ?", 5).DeleteStatement();
    EXPECT_EQ(st.sql, "DELETE FROM `sys_roles` WHERE authority_id = ?");
}

TEST_F(Dialects, InsertLeavesOutZeroDefaultsAndReturnsKeyOnPostgres) {
    User u;
    u.Username = "bob";
    u.Password = "hash";
    // Zero-valued fields that have a database default (nick_name, enable, authority_id) are left
    // out so that the default applies, and a zero id is left out so that the database assigns it.
    // An unset phone has no default and is bound as NULL.
    auto st = sql::Query<User>(my).InsertStatement(u);
    EXPECT_EQ(st.sql,
              "INSERT INTO `sys_users` (`created_at`,`updated_at`,`deleted_at`,`uuid`,`username`,`password`,`phone`) "
              "VALUES (?,?,?,?,?,?,?)");
    ASSERT_EQ(st.params.size(), 7u);
    EXPECT_EQ(st.params[2], sql::Value());  // deleted_at NULL
    EXPECT_EQ(st.params[6], sql::Value());  // phone NULL

    u.NickName = "nick";
    u.Enable = 2;
    // A key set by the caller is inserted as given. Only authority_id is still zero, which leaves
    // ten columns.
    u.ID = 42;
    st = sql::Query<User>(pg).InsertStatement(u);
    EXPECT_EQ(st.sql,
              "INSERT INTO \"sys_users\" (\"id\",\"created_at\",\"updated_at\",\"deleted_at\",\"uuid\",\"username\","
              "\"password\",\"nick_name\",\"enable\",\"phone\") VALUES (?,?,?,?,?,?,?,?,?,?) RETURNING \"id\"");

    // A default column filled in one row of a batch: DEFAULT for the others.
    User a, b;
    // All rows of a batch share one column list, so nick_name is included as soon as one row sets
    // it. Row a then needs DEFAULT in that place, or it would store an empty name.
    b.NickName = "b";
    st = sql::detail::BuildInsert(pg, record::Info<User>(), {&a, &b});
    EXPECT_NE(st.sql.find("\"nick_name\""), std::string::npos);
    EXPECT_NE(st.sql.find("(?,?,?,?,?,?,DEFAULT,?),(?,?,?,?,?,?,?,?)"), std::string::npos) << st.sql;
    // An insert without rows has no valid SQL form, so it is an error.
    EXPECT_THROW(sql::detail::BuildInsert(pg, record::Info<User>(), {}), sql::Error);
}

TEST_F(Dialects, TableNamesFollowNamingUnlessDeclared) {
    sql::Options singular;
    // The second value switches plural table names off, giving "t_user" instead of "t_users".
    singular.naming = {"t_", true};
    sql::Context c{Dialect::MySQL, &singular};
    EXPECT_EQ(c.Table(record::Info<User>()), "t_user");
    EXPECT_EQ(my.Table(record::Info<User>()), "sys_users");
    EXPECT_EQ(my.Table(record::Info<testrec::Sample>()), "samples");
    EXPECT_EQ(my.Table(record::Info<testrec::MenuParam>()), "sys_menu_params");
}

TEST_F(Dialects, OddNamesAreQuoted) {
    // The names in this record contain spaces and both quote characters. Each dialect doubles only
    // its own, in the column list, the table, the soft-delete filter and the order alike.
    auto st = sql::Query<testrec::Odd>(my).Where("1 = 1").FirstStatement();
    EXPECT_EQ(st.sql,
              "SELECT `the \"id`` col`,`va``l \"ue`,`gone ``at\"` FROM `odd \"tab`` le` WHERE (1 = 1) AND "
              "`gone ``at\"` IS NULL ORDER BY `the \"id`` col` LIMIT 1");
    st = sql::Query<testrec::Odd>(pg).Where("1 = 1").FirstStatement();
    EXPECT_EQ(st.sql,
              "SELECT \"the \"\"id` col\",\"va`l \"\"ue\",\"gone `at\"\"\" FROM \"odd \"\"tab` le\" WHERE (1 = 1) "
              "AND \"gone `at\"\"\" IS NULL ORDER BY \"the \"\"id` col\" LIMIT 1");
}

TEST(SqlDescription, DeclaredFieldsAndDerivedFacts) {
    const auto& info = record::Info<User>();
    ASSERT_NE(info.PrimaryField(), nullptr);
    EXPECT_EQ(info.PrimaryField()->column, "id");
    // soft_delete and created_at are positions in fields, so a negative value must be ruled out
    // before indexing.
    EXPECT_GE(info.soft_delete, 0);
    EXPECT_EQ(info.fields[info.soft_delete].column, "deleted_at");
    EXPECT_EQ(info.fields[info.created_at].name, "CreatedAt");
    EXPECT_EQ(info.DeclaredField("Username")->column, "username");
    EXPECT_EQ(info.DeclaredField("AuthorityId")->json, "authorityId");
    // The password has no JSON name, unlike authorityId above.
    EXPECT_EQ(info.DeclaredField("Password")->json, "");
    ASSERT_NE(info.FindRelation("Authorities"), nullptr);
    EXPECT_EQ(info.FindRelation("Authorities")->kind, record::RelationKind::ManyToMany);

    // Without a primary key, "first" orders by the first column.
    struct NoKey {
        std::uint64_t UserId = 0;
        std::string Name;
        static void Describe(record::Schema<NoKey>& s) {
            s.Table("no_key");
            s.Field("UserId", &NoKey::UserId);
            s.Field("Name", &NoKey::Name);
        }
    };
    sql::Options o;
    auto st = sql::Query<NoKey>(sql::Context{Dialect::MySQL, &o}).FirstStatement();
    EXPECT_TRUE(EndsWith(st.sql, "ORDER BY `user_id` LIMIT 1")) << st.sql;
}

TEST(SqlDescription, BadDeclarationsFailAtFirstUse) {
    // Two fields claim column x. The conflict compiles, and it surfaces as an exception when the
    // description is first requested.
    struct Twice {
        std::string A, B;
        static void Describe(record::Schema<Twice>& s) {
            s.Table("twice");
            s.Field("A", &Twice::A).Column("x");
            s.Field("B", &Twice::B).Column("x");
        }
    };
    EXPECT_THROW(record::Info<Twice>(), record::Error);
}

TEST(SqlTrace, LevelsAndLogLine) {
    // Level names ignore case, and an unknown name falls back to Info instead of failing.
    EXPECT_EQ(sql::ParseLogLevel("silent"), sql::LogLevel::Silent);
    EXPECT_EQ(sql::ParseLogLevel("Error"), sql::LogLevel::Error);
    EXPECT_EQ(sql::ParseLogLevel("warn"), sql::LogLevel::Warn);
    EXPECT_EQ(sql::ParseLogLevel("info"), sql::LogLevel::Info);
    EXPECT_EQ(sql::ParseLogLevel("anything"), sql::LogLevel::Info);

    sql::Trace t;
    t.sql = "SELECT ?";
    // 1234 microseconds are printed as 1.234ms. The threshold passed to FormatTrace shows up only
    // once slow is set; the function does not compare the times itself, as the first two checks
    // differ only in that flag.
    t.elapsed = std::chrono::microseconds(1234);
    t.rows = 1;
    EXPECT_EQ(sql::FormatTrace(t, std::chrono::milliseconds(200)), "[1.234ms] [rows:1] SELECT ?");
    t.slow = true;
    EXPECT_EQ(sql::FormatTrace(t, std::chrono::milliseconds(200)), "SLOW SQL >= 200ms\n[1.234ms] [rows:1] SELECT ?");
    const sql::Error err("table missing");
    // The trace keeps only a pointer, so the error must outlive it.
    t.error = &err;
    t.rows = -1;
    // slow is still set here, but the error text takes the place of the slow-query line. A row
    // count of -1 is printed as a dash.
    EXPECT_EQ(sql::FormatTrace(t, std::chrono::milliseconds(200)), "table missing\n[1.234ms] [rows:-] SELECT ?");
}

}  // namespace
