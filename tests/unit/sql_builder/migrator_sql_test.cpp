/*
 * Checks the column types and the CREATE TABLE text produced for MySQL and Postgres by comparing
 * strings, with no database connection. The fixture holds one set of options, and the contexts
 * built in the tests point at it, so naming prefix and table options reach the SQL builder that
 * way. Record descriptions come from shared test records or from structs local to a test, whose
 * Describe function declares table, fields and defaults. Most expectations are exact, so a change
 * in spacing, clause order or quoting fails them.
 */
#include <gtest/gtest.h>

#include "platform/sql/migrator.h"
#include "unit/sql_builder/test_records.h"

namespace {

using sql::Dialect;

// GoogleTest builds a new fixture for each test, so a test may change opts without affecting the
// others.
struct Ddl : ::testing::Test {
    Ddl() {
        opts.naming.table_prefix = "sys_";
        opts.table_options = "ENGINE=InnoDB";
    }
    // Looks the field up by its declared C++ name, such as "CreatedAt", not by its column name.
    // The result is dereferenced without a check, so name must be one the record declares.
    std::string Type(Dialect d, const record::RecordInfo& info, const char* name) {
        sql::Context c{d, &opts};
        return sql::ColumnType(c, *info.DeclaredField(name));
    }
    sql::Options opts;
};

TEST_F(Ddl, ColumnTypesPerDialect) {
    const auto& s = record::Info<testrec::Sample>();
    struct Case {
        const char* field;
        const char* mysql;
        const char* pg;
    };
    // Postgres has no unsigned integer types, so U64 shares bigint with I64 there. MaybeText has a
    // bounded varchar(191) on MySQL but plain text on Postgres.
    const Case cases[] = {
        {"ID", "bigint unsigned", "bigint"},
        {"I64", "bigint", "bigint"},
        {"I32", "int", "integer"},
        {"Small", "smallint", "smallint"},
        {"U64", "bigint unsigned", "bigint"},
        {"Flag", "boolean", "boolean"},
        {"Ratio", "double", "double precision"},
        {"Text", "varchar(64)", "varchar(64)"},
        {"Long", "text", "text"},
        {"MaybeText", "varchar(191)", "text"},
        {"MaybeInt", "bigint", "bigint"},
        {"At", "datetime(3)", "timestamptz"},
        {"MaybeAt", "datetime(3)", "timestamptz"},
        {"Ids", "longtext", "text"},
        {"Blob", "longblob", "bytea"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Type(Dialect::MySQL, s, c.field), c.mysql) << c.field;
        EXPECT_EQ(Type(Dialect::Postgres, s, c.field), c.pg) << c.field;
    }
}

TEST_F(Ddl, IntegerSizeHint) {
    // Up to 16: small integer; up to 32: 32-bit; anything larger: 64-bit.
    struct Case {
        int size;
        const char* mysql;
        const char* pg;
    };
    // The sizes sit on both sides of each limit: 16 and 32 are the last of their range and 33 is
    // the first of the next. Size 0 does not count as small; it falls through to the 64-bit type.
    const Case cases[] = {{8, "smallint", "smallint"}, {10, "smallint", "smallint"}, {16, "smallint", "smallint"},
                          {20, "int", "integer"},      {32, "int", "integer"},       {33, "bigint", "bigint"},
                          {90, "bigint", "bigint"},    {0, "bigint", "bigint"}};
    for (const auto& c : cases) {
        // The field is made by hand, without a record, so that size and kind can be varied one at
        // a time.
        record::FieldInfo f = record::detail::MakeField("N", record::Kind::Int, 64, false);
        f.size = c.size;
        sql::Context my{Dialect::MySQL, &opts}, pg{Dialect::Postgres, &opts};
        EXPECT_EQ(sql::ColumnType(my, f), c.mysql) << c.size;
        EXPECT_EQ(sql::ColumnType(pg, f), c.pg) << c.size;
        // Changing only the kind keeps the width rule and adds a suffix on MySQL: size 20 gives
        // "int unsigned".
        f.kind = record::Kind::Uint;
        EXPECT_EQ(sql::ColumnType(my, f), std::string(c.mysql) + " unsigned") << c.size;
    }
}

TEST_F(Ddl, CreateTableMySQL) {
    sql::Context c{Dialect::MySQL, &opts};
    const auto stmts = sql::CreateTableSql(c, record::Info<testrec::User>());
    // This has to stop the test on failure, because the next check indexes stmts[0].
    ASSERT_EQ(stmts.size(), 1u);
    // MySQL takes indexes and column comments inside CREATE TABLE, hence a single statement. The
    // table options name no charset, so DEFAULT CHARSET=utf8mb4 is appended to them.
    EXPECT_EQ(stmts[0],
              "CREATE TABLE `sys_users` (`id` bigint unsigned NOT NULL AUTO_INCREMENT,`created_at` datetime(3),"
              "`updated_at` datetime(3),`deleted_at` datetime(3),`uuid` varchar(191) COMMENT 'user UUID',"
              "`username` varchar(191) COMMENT 'login name',`password` varchar(191) COMMENT 'password hash',"
              "`nick_name` varchar(191) DEFAULT '系统用户' COMMENT 'nickname',"
              "`enable` bigint DEFAULT 1 COMMENT '1 active, 2 frozen',`authority_id` bigint unsigned DEFAULT 888,"
              "`phone` varchar(191),PRIMARY KEY (`id`),INDEX `idx_sys_users_deleted_at` (`deleted_at`),"
              "INDEX `idx_sys_users_uuid` (`uuid`),UNIQUE INDEX `idx_sys_users_username` (`username`)) "
              "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
}

TEST_F(Ddl, CreateTablePostgres) {
    sql::Context c{Dialect::Postgres, &opts};
    const auto stmts = sql::CreateTableSql(c, record::Info<testrec::User>());
    // Postgres needs separate statements for indexes and comments, and they come after the CREATE
    // TABLE they refer to. The key turns into bigserial instead of using AUTO_INCREMENT, and the
    // ENGINE option set by the fixture must not appear.
    const std::vector<std::string> want = {
        "CREATE TABLE \"sys_users\" (\"id\" bigserial NOT NULL,\"created_at\" timestamptz,\"updated_at\" "
        "timestamptz,\"deleted_at\" timestamptz,\"uuid\" text,\"username\" text,\"password\" text,\"nick_name\" text "
        "DEFAULT '系统用户',\"enable\" bigint DEFAULT 1,\"authority_id\" bigint DEFAULT 888,\"phone\" text,"
        "PRIMARY KEY (\"id\"))",
        "CREATE INDEX \"idx_sys_users_deleted_at\" ON \"sys_users\" (\"deleted_at\")",
        "CREATE INDEX \"idx_sys_users_uuid\" ON \"sys_users\" (\"uuid\")",
        "CREATE UNIQUE INDEX \"idx_sys_users_username\" ON \"sys_users\" (\"username\")",
        "COMMENT ON COLUMN \"sys_users\".\"uuid\" IS 'user UUID'",
        "COMMENT ON COLUMN \"sys_users\".\"username\" IS 'login name'",
        "COMMENT ON COLUMN \"sys_users\".\"password\" IS 'password hash'",
        "COMMENT ON COLUMN \"sys_users\".\"nick_name\" IS 'nickname'",
        "COMMENT ON COLUMN \"sys_users\".\"enable\" IS '1 active, 2 frozen'",
    };
    EXPECT_EQ(stmts, want);
}

TEST_F(Ddl, CompositeIndexAndCallerKey) {
    // Three fields naming the same index share one index, with its columns in the order of
    // declaration. The table name given in Describe is used as it stands, without the "sys_"
    // prefix.
    struct Rule {
        std::uint64_t ID = 0;
        std::string Ptype, V0, V1;
        static void Describe(record::Schema<Rule>& s) {
            s.Table("casbin_rule");
            s.Field("ID", &Rule::ID).AutoIncrement();
            s.Field("Ptype", &Rule::Ptype).Size(100).UniqueIndex("idx_casbin_rule");
            s.Field("V0", &Rule::V0).Size(100).UniqueIndex("idx_casbin_rule");
            s.Field("V1", &Rule::V1).Size(100).UniqueIndex("idx_casbin_rule");
        }
    };
    sql::Context pg{Dialect::Postgres, &opts};
    const auto stmts = sql::CreateTableSql(pg, record::Info<Rule>());
    ASSERT_EQ(stmts.size(), 2u);
    EXPECT_EQ(stmts[1], "CREATE UNIQUE INDEX \"idx_casbin_rule\" ON \"casbin_rule\" (\"ptype\",\"v0\",\"v1\")");

    // A primary key chosen by the caller is not auto-increment.
    sql::Context my{Dialect::MySQL, &opts};
    const auto role = sql::CreateTableSql(my, record::Info<testrec::Role>());
    // The key is still NOT NULL although the generated numbering is gone.
    EXPECT_NE(role[0].find("`authority_id` bigint unsigned NOT NULL COMMENT 'role id'"), std::string::npos) << role[0];
    EXPECT_NE(role[0].find("`default_router` varchar(191) DEFAULT 'dashboard'"), std::string::npos);
    EXPECT_EQ(role[0].find("AUTO_INCREMENT"), std::string::npos);
}

TEST_F(Ddl, DefaultsAreLiteralsOfTheColumnKind) {
    struct Flags {
        std::uint64_t ID = 0;
        bool On = false;
        bool Off = false;
        std::string Quote;
        double Rate = 0;
        static void Describe(record::Schema<Flags>& s) {
            s.Table("flags");
            s.Field("ID", &Flags::ID).AutoIncrement();
            // The default is given as a number but must be written as a boolean, since Postgres
            // does not accept 1 as the default of a boolean column.
            s.Field("On", &Flags::On).Default(1);
            s.Field("Off", &Flags::Off).Default(false);
            s.Field("Quote", &Flags::Quote).Default("it's \\ here");
            s.Field("Rate", &Flags::Rate).Default(sql::Value(0.5));
        }
    };
    sql::Context pg{Dialect::Postgres, &opts}, my{Dialect::MySQL, &opts};
    // The Quote default holds one quote and one backslash. Both are doubled, and Postgres needs
    // the E prefix for the doubled backslash to be read as one.
    EXPECT_EQ(sql::CreateTableSql(pg, record::Info<Flags>())[0],
              "CREATE TABLE \"flags\" (\"id\" bigserial NOT NULL,\"on\" boolean DEFAULT true,\"off\" boolean DEFAULT "
              "false,\"quote\" text DEFAULT E'it''s \\\\ here',\"rate\" double precision DEFAULT 0.5,PRIMARY KEY "
              "(\"id\"))");
    // MySQL treats backslash as an escape in ordinary strings by default, so the same doubling
    // works without a prefix.
    EXPECT_NE(sql::CreateTableSql(my, record::Info<Flags>())[0].find("`quote` varchar(191) DEFAULT 'it''s \\\\ here'"),
              std::string::npos);
}

TEST_F(Ddl, TableOptionsKeepTheirCharset) {
    opts.table_options = "ENGINE=MyISAM DEFAULT CHARSET=utf8mb4";
    sql::Context my{Dialect::MySQL, &opts};
    const auto stmts = sql::CreateTableSql(my, record::Info<testrec::Role>());
    // The closing parenthesis is part of the expected ending, so a charset appended a second time
    // would fail the check.
    EXPECT_TRUE(stmts[0].ends_with(") ENGINE=MyISAM DEFAULT CHARSET=utf8mb4")) << stmts[0];
}

}  // namespace
