/*
 * Checks that migrating a record type creates its table and later adds just what is missing, on
 * MySQL and PostgreSQL alike. Two descriptions of one table play an older and a newer program, and
 * the newer one is applied over a table that already holds a row. Column types and comments are
 * read from the server's catalogue instead of from the migrator, while the trace counts schema
 * statements. A count covers one step only because the trace is cleared right before it.
 */
#include "platform/sql/migrator.h"

#include <gtest/gtest.h>

#include "integration/sql_layer/fixture.h"
#include "platform/sql/query.h"
#include "unit/sql_builder/test_records.h"

namespace {

SQL_LAYER_SUITE(SqlMigrator);

struct WidgetV1 {
    std::uint64_t ID = 0;
    std::string Name;
    static void Describe(record::Schema<WidgetV1>& s) {
        s.Table("widgets");
        s.Field("ID", &WidgetV1::ID).AutoIncrement();
        s.Field("Name", &WidgetV1::Name).Size(64).Index();
    }
};

// Names the same table as WidgetV1 and repeats its two fields unchanged, so migrating over the old
// table leaves nothing to do but add.
struct WidgetV2 {
    std::uint64_t ID = 0;
    std::string Name;
    std::int64_t Price = 0;
    std::string Code;
    std::optional<sql::Time> SeenAt;
    static void Describe(record::Schema<WidgetV2>& s) {
        s.Table("widgets");
        s.Field("ID", &WidgetV2::ID).AutoIncrement();
        s.Field("Name", &WidgetV2::Name).Size(64).Index();
        s.Field("Price", &WidgetV2::Price).Size(32).Default(5).Comment("price in cents");
        s.Field("Code", &WidgetV2::Code).Size(32).UniqueIndex();
        s.Field("SeenAt", &WidgetV2::SeenAt).Index("idx_widget_seen");
    }
};

// Asks the catalogue of the current schema, in the wording each server uses: column_type includes
// the width, as in int(11), data_type does not.
std::string ColumnType(sql::Database& db, bool mysql, const std::string& table, const std::string& column) {
    auto rows = db.Raw(mysql ? "SELECT column_type FROM information_schema.columns WHERE table_schema = DATABASE() "
                               "AND table_name = ? AND column_name = ?"
                             : "SELECT data_type FROM information_schema.columns WHERE table_schema = "
                               "current_schema() AND table_name = ? AND column_name = ?",
                       table, column);
    // A column that does not exist yields no row and so an empty string, which fails the
    // comparison instead of reading a missing cell.
    return rows.empty() ? "" : *rows.text(0, 0);
}

// PostgreSQL keeps column comments outside information_schema, hence the lookup by table oid and
// column number.
std::string Comment(sql::Database& db, bool mysql, const std::string& table, const std::string& column) {
    auto rows = db.Raw(mysql ? "SELECT column_comment FROM information_schema.columns WHERE table_schema = DATABASE() "
                               "AND table_name = ? AND column_name = ?"
                             : "SELECT col_description(c.oid, a.attnum) FROM pg_class c JOIN pg_attribute a ON "
                               "a.attrelid = c.oid WHERE c.relname = ? AND a.attname = ?",
                       table, column);
    // col_description gives NULL for a column without a comment, so a NULL cell counts as an empty
    // comment.
    return rows.empty() ? "" : rows.text(0, 0).value_or("");
}

TEST_P(SqlMigrator, CreatesThenExtendsAndIsIdempotent) {
    EXPECT_FALSE(sql::HasTable<WidgetV1>(*db));
    sql::AutoMigrate<WidgetV1>(*db);
    EXPECT_TRUE(sql::HasTable<WidgetV1>(*db));
    WidgetV1 old;
    old.Name = "kept";
    db->Model<WidgetV1>().Create(old);

    // Drops the statements of the first migration, which would otherwise count towards the five
    // expected next.
    trace->Clear();
    sql::AutoMigrate<WidgetV2>(*db);
    EXPECT_GE(trace->Ddl(), 5u);  // three columns, two indexes (PostgreSQL: and a comment)
    const WidgetV2 row = db->Model<WidgetV2>().First();
    EXPECT_EQ(row.Name, "kept");
    EXPECT_EQ(row.Price, 5);  // the default fills existing rows
    EXPECT_FALSE(row.SeenAt.has_value());
    // Size(32) decides the column type here, not the 64-bit field: Price is stored as a 32-bit
    // integer.
    EXPECT_EQ(ColumnType(*db, mysql(), "widgets", "price"), mysql() ? "int(11)" : "integer");
    EXPECT_EQ(Comment(*db, mysql(), "widgets", "price"), "price in cents");

    WidgetV2 a, b;
    a.Code = b.Code = "same";
    db->Model<WidgetV2>().Create(a);
    EXPECT_THROW(db->Model<WidgetV2>().Create(b), sql::Error);  // the unique index is in place

    trace->Clear();
    sql::AutoMigrate<WidgetV2>(*db);
    sql::AutoMigrate<WidgetV1>(*db);  // an older description drops nothing
    EXPECT_EQ(trace->Ddl(), 0u);
    EXPECT_EQ(ColumnType(*db, mysql(), "widgets", "code"), mysql() ? "varchar(32)" : "character varying");
}

// Migrates related records together; user_roles and role_menus are expected although no record
// type in the list is named after them.
TEST_P(SqlMigrator, RecordsWithRelationsAndCommentsMigrateOnce) {
    sql::AutoMigrate<testrec::Role, testrec::User, testrec::Menu, testrec::MenuParam, testrec::Sample>(*db);
    for (const char* t :
         {"sys_roles", "sys_users", "user_roles", "role_menus", "sys_menus", "sys_menu_params", "samples"})
        EXPECT_TRUE(sql::HasTable(*db, t)) << t;
    EXPECT_FALSE(sql::HasTable(*db, "nope"));
    EXPECT_EQ(Comment(*db, mysql(), "sys_users", "username"), "login name");
    EXPECT_EQ(ColumnType(*db, mysql(), "samples", "small"), mysql() ? "smallint(6)" : "smallint");
    // PostgreSQL has no unsigned integers, so an unsigned key becomes a signed bigint there.
    EXPECT_EQ(ColumnType(*db, mysql(), "sys_users", "id"), mysql() ? "bigint(20) unsigned" : "bigint");
    if (mysql()) {
        auto rows = db->Raw(
            "SELECT engine, table_collation FROM information_schema.tables WHERE table_schema = "
            "DATABASE() AND table_name = 'sys_users'");
        EXPECT_EQ(rows.text(0, 0), "InnoDB");
        // rfind with position 0 matches at the start only, so every utf8mb4 collation passes,
        // whichever the server picks.
        EXPECT_EQ(rows.text(0, 1)->rfind("utf8mb4", 0), 0u);
    }
    trace->Clear();
    sql::AutoMigrate<testrec::Role, testrec::User, testrec::Menu, testrec::MenuParam, testrec::Sample>(*db);
    EXPECT_EQ(trace->Ddl(), 0u);
}

}  // namespace
