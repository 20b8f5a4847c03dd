// Statement texts a thread builds once and reuses (whole-record column lists, one-row inserts) must still follow
// everything the text depends on: dialect, table naming, and which columns a row leaves to their defaults.
#include <gtest/gtest.h>

#include "platform/sql/query.h"
#include "unit/sql_builder/test_records.h"

namespace {

using sql::Dialect;
using testrec::User;

TEST(ReusedTexts, InsertAndSelectFollowDialectNamingAndDefaultedColumns) {
    sql::Options sys, other, singular;
    sys.naming.table_prefix = "sys_";
    other.naming.table_prefix = "x_";
    singular.naming = {"sys_", true};
    const sql::Context my{Dialect::MySQL, &sys}, my_other{Dialect::MySQL, &other},
        my_singular{Dialect::MySQL, &singular}, pg{Dialect::Postgres, &sys};

    User plain;
    plain.Username = "bob";
    User named = plain;
    named.NickName = "nick";  // a defaulted column with a value: it joins the insert

    const std::string cols = "`created_at`,`updated_at`,`deleted_at`,`uuid`,`username`,`password`";
    struct Case {
        const sql::Context* ctx;
        const User* row;
        std::string insert;
        std::string first_from;  // the FROM of FirstStatement
    } cases[] = {
        {&my, &plain, "INSERT INTO `sys_users` (" + cols + ",`phone`) VALUES (?,?,?,?,?,?,?)", "FROM `sys_users`"},
        {&my, &named, "INSERT INTO `sys_users` (" + cols + ",`nick_name`,`phone`) VALUES (?,?,?,?,?,?,?,?)",
         "FROM `sys_users`"},
        {&my_other, &plain, "INSERT INTO `x_users` (" + cols + ",`phone`) VALUES (?,?,?,?,?,?,?)", "FROM `x_users`"},
        {&my_singular, &named, "INSERT INTO `sys_user` (" + cols + ",`nick_name`,`phone`) VALUES (?,?,?,?,?,?,?,?)",
         "FROM `sys_user`"},
        {&pg, &plain,
         "INSERT INTO \"sys_users\" (\"created_at\",\"updated_at\",\"deleted_at\",\"uuid\",\"username\",\"password\","
         "\"phone\") VALUES (?,?,?,?,?,?,?) RETURNING \"id\"",
         "FROM \"sys_users\""},
    };
    // Twice round, so that the second pass reads whatever the first one left behind.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.insert + " pass " + std::to_string(pass));
            const sql::Statement st = sql::Query<User>(*c.ctx).InsertStatement(*c.row);
            EXPECT_EQ(st.sql, c.insert);
            ASSERT_EQ(st.params.size(), c.row == &named ? 8u : 7u);
            EXPECT_EQ(st.params[4], sql::Value(std::string("bob")));
            if (c.row == &named) {
                EXPECT_EQ(st.params[6], sql::Value(std::string("nick")));
            }
            const std::string first = sql::Query<User>(*c.ctx).FirstStatement().sql;
            EXPECT_NE(first.find(c.first_from), std::string::npos) << first;
            EXPECT_EQ(first.find(c.ctx->dialect == Dialect::MySQL ? "\"" : "`"), std::string::npos) << first;
        }
    }
}

}  // namespace
