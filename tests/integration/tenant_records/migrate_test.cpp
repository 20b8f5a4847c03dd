// The eight tenant records as the start-up registration creates them, on MariaDB and on PostgreSQL: tables, column
// order, types with their sizes, comments, and the soft-delete index.
#include "initialize/table_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integration/tenant_records/tenant_fixture.h"

namespace {

using sql::Dialect;
using testing::ElementsAreArray;

// Unlike the lookup fixture, this one does not migrate in SetUp. Each test calls
// MigrateTenantTables itself, which lets the last one put an older table in place first. The
// database is passed directly, so the process-wide list is not involved.
class TenantMigration : public ::testing::TestWithParam<Dialect> {
protected:
    // Selects the expected type or catalog query for the server under test. MariaDB runs under the
    // MySQL dialect, so this is true for it.
    bool mysql() const { return GetParam() == Dialect::MySQL; }
    tenanttest::ScratchDb scratch{GetParam()};
    std::shared_ptr<sql::Database> db = scratch.Open();
};

INSTANTIATE_TEST_SUITE_P(Servers, TenantMigration, ::testing::Values(Dialect::MySQL, Dialect::Postgres),
                         tenanttest::ServerName);

// One table with its full column list, in the order in which the server must hold the columns.
struct TableColumns {
    const char* table;
    std::vector<std::string> columns;
};

// The names are compared literally, so spellings such as supper_admin and cluster_creata_priv are
// part of the schema and must not be tidied here alone. Two tables depart from the usual leading
// id and timestamps: varnok_role_assign starts with user_id and keeps only deleted_at, and
// user_consumption has none of them.
const std::vector<TableColumns> kTables = {
    {"varnok_user",
     {"id",           "created_at",    "updated_at",   "deleted_at", "name",         "password",  "email",
      "phone_number", "wechat_number", "update_time",  "pg_dsn",     "db_user",      "db_passwd", "db_name",
      "db_host",      "db_port",       "max_connects", "user_tag",   "supper_admin", "main_user", "pid"}},
    {"varnok_role_assign",
     {"user_id", "role_id", "valid_period", "start_ts", "end_ts", "apply_all_cluster", "affected_clusters",
      "update_time", "deleted_at"}},
    {"varnok_email", {"id", "created_at", "updated_at", "deleted_at", "email", "code", "attempts"}},
    {"varnok_user_token",
     {"id", "created_at", "updated_at", "deleted_at", "customer_aws_account_id", "customer_identifier",
      "product_code"}},
    {"varnok_user_schema", {"id", "created_at", "updated_at", "deleted_at", "schema_name", "uid", "role", "oid"}},
    {"user_consumption",
     {"cluster_id", "user_name", "queries", "txns_committed", "txn_write_size", "scanned_rows", "write_rows", "net_io",
      "disk_space_MB", "begin_time", "end_time", "status", "business_trade_id"}},
    {"varnok_play_log",
     {"id", "created_at", "updated_at", "deleted_at", "category", "customer_identifier", "last_value", "now_value",
      "product_code", "quantity", "status", "user_name"}},
    {"varnok_role_privilege",
     {"id",
      "created_at",
      "updated_at",
      "deleted_at",
      "role_name",
      "max_connects",
      "user_add_priv",
      "user_drop_priv",
      "user_grant_priv",
      "user_edit_priv",
      "role_add_priv",
      "role_drop_priv",
      "role_edit_priv",
      "machine_priv",
      "cluster_creata_priv",
      "cluster_drop_priv",
      "shard_create_priv",
      "shard_drop_priv",
      "storage_node_create_priv",
      "storage_node_drop_priv",
      "compute_node_create_priv",
      "compute_node_drop_priv",
      "machine_add_priv",
      "machine_drop_priv",
      "backup_service_enable_priv",
      "backup_service_disable_priv",
      "storage_enable_priv",
      "storage_disable_priv",
      "compute_enable_priv",
      "compute_disable_priv",
      "backup_priv",
      "restore_priv",
      "expand_cluster_priv",
      "shrink_cluster_priv",
      "update_time"}},
};

TEST_P(TenantMigration, CreatesEveryTableWithItsColumnsInOrder) {
    initialize::MigrateTenantTables(*db);
    for (const auto& t : kTables) {
        // Must be new for each table, because Columns appends to it. A shared vector would still
        // hold the previous table's names.
        std::vector<std::string> order;
        // The returned map is sorted by name and cannot show the order, so the names are also
        // collected in catalog order. A table that was not created yields an empty list and fails
        // the comparison below.
        tenanttest::Columns(*db, t.table, &order);
        // The match is exact: a missing, extra or moved column fails, and the table name in the
        // message tells which list to look at.
        EXPECT_THAT(order, ElementsAreArray(t.columns)) << t.table;
    }
}

// One column with its expected type on either server and a comment that both must share. MySQL
// integer types are written without a display width because Columns strips it, so bigint(20) reads
// as bigint; tinyint(1) is not in that pattern and keeps its width.
struct ColumnCase {
    const char* table;
    const char* column;
    const char* mysql_type;
    const char* pg_type;
    const char* comment;
};

// A selection of columns, not the full set. Some types differ by more than their name: PostgreSQL
// has no unsigned integers, so bigint unsigned becomes bigint, and the enum of category becomes
// text. An empty last entry means that the column must carry no comment.
const std::vector<ColumnCase> kColumns = {
    {"varnok_user", "id", "bigint unsigned", "bigint", ""},
    {"varnok_user", "name", "varchar(512)", "character varying(512)", "Readable user name string"},
    {"varnok_user", "password", "varchar(512)", "character varying(512)", "User related password"},
    {"varnok_user", "email", "varchar(256)", "character varying(256)", "email address belongs to current user"},
    {"varnok_user", "phone_number", "varchar(256)", "character varying(256)", "Phone number belongs to current user"},
    {"varnok_user", "wechat_number", "varchar(256)", "character varying(256)", "Wechat id belongs to current user"},
    {"varnok_user", "update_time", "datetime(3)", "timestamp with time zone", ""},
    {"varnok_user", "pg_dsn", "text", "text", "节点连接"},
    {"varnok_user", "db_user", "varchar(256)", "character varying(256)", "dbUser"},
    {"varnok_user", "db_passwd", "varchar(256)", "character varying(256)", "dbPasswd"},
    {"varnok_user", "db_port", "varchar(256)", "character varying(256)", "dbPort"},
    {"varnok_user", "max_connects", "bigint", "bigint", "最大连接数"},
    {"varnok_user", "user_tag", "text", "text", "用户标识"},
    {"varnok_user", "supper_admin", "bigint", "bigint", "超级管理员"},
    {"varnok_user", "main_user", "bigint", "bigint", "管理员"},
    {"varnok_user", "pid", "bigint", "bigint", "parent ID"},
    {"varnok_email", "email", "varchar(64)", "character varying(64)", ""},
    {"varnok_email", "code", "varchar(8)", "character varying(8)", ""},
    {"varnok_email", "attempts", "bigint", "bigint", ""},
    {"varnok_user_token", "customer_aws_account_id", "varchar(128)", "character varying(128)", ""},
    {"varnok_user_token", "customer_identifier", "varchar(64)", "character varying(64)", ""},
    {"varnok_user_token", "product_code", "varchar(128)", "character varying(128)", ""},
    {"varnok_user_schema", "schema_name", "varchar(128)", "character varying(128)", ""},
    {"varnok_user_schema", "uid", "bigint", "bigint", "用户ID"},
    {"varnok_user_schema", "role", "smallint", "smallint", "权限是否生效"},
    {"varnok_user_schema", "oid", "bigint", "bigint", "pg_id"},
    {"varnok_role_assign", "user_id", "bigint unsigned", "bigint", ""},
    {"varnok_role_assign", "role_id", "bigint", "bigint", ""},
    {"varnok_role_assign", "valid_period", "text", "text", "Period of validity of roles"},
    {"varnok_role_assign", "start_ts", "datetime(3)", "timestamp with time zone",
     "Start time of the valid period of current role"},
    {"varnok_role_assign", "end_ts", "datetime(3)", "timestamp with time zone",
     "End time of the valid period of current role"},
    {"varnok_role_assign", "apply_all_cluster", "tinyint(1)", "boolean", ""},
    {"varnok_role_assign", "affected_clusters", "text", "text", "The list consisted by cluster_id sperated by comma"},
    {"user_consumption", "cluster_id", "int", "integer", ""},
    {"user_consumption", "user_name", "varchar(128)", "character varying(128)", ""},
    {"user_consumption", "net_io", "bigint", "bigint", ""},
    {"user_consumption", "disk_space_MB", "bigint", "bigint", ""},
    {"user_consumption", "begin_time", "datetime(3)", "timestamp with time zone", ""},
    {"user_consumption", "status", "text", "text", ""},
    {"user_consumption", "business_trade_id", "varchar(255)", "character varying(255)", ""},
    {"varnok_play_log", "category",
     "enum('queries','txns_committed','txn_write_size','scanned_rows','write_rows','net_io','disk_space_MB')", "text",
     ""},
    {"varnok_play_log", "customer_identifier", "varchar(255)", "character varying(255)", "客户ID"},
    {"varnok_play_log", "last_value", "bigint", "bigint", "上次提交"},
    {"varnok_play_log", "now_value", "bigint", "bigint", "本次提交"},
    {"varnok_play_log", "product_code", "varchar(255)", "character varying(255)", "产品ID"},
    {"varnok_play_log", "quantity", "bigint", "bigint", "数量"},
    {"varnok_play_log", "status", "bigint", "bigint", "状态1成功，0失败"},
    {"varnok_play_log", "user_name", "varchar(255)", "character varying(255)", ""},
    {"varnok_role_privilege", "role_name", "varchar(256)", "character varying(256)", ""},
    {"varnok_role_privilege", "max_connects", "bigint", "bigint", "最大连接数"},
    {"varnok_role_privilege", "cluster_creata_priv", "text", "text", ""},
    {"varnok_role_privilege", "shrink_cluster_priv", "text", "text", ""},
    {"varnok_role_privilege", "update_time", "datetime(3)", "timestamp with time zone", ""},
};

TEST_P(TenantMigration, ColumnsHaveTheirTypesSizesAndComments) {
    initialize::MigrateTenantTables(*db);
    // Keeps the catalog answer by table, so the server is asked once for each table and not once
    // for each column case.
    std::map<std::string, std::map<std::string, tenanttest::ColumnInfo>> tables;
    for (const auto& c : kColumns) {
        if (!tables.count(c.table)) tables[c.table] = tenanttest::Columns(*db, c.table);
        const auto& cols = tables[c.table];
        auto it = cols.find(c.column);
        // Has to be an ASSERT, because the lines below dereference the iterator. A missing column
        // therefore ends the test, while a wrong type or comment is recorded and the loop goes on.
        ASSERT_NE(it, cols.end()) << c.table << "." << c.column;
        EXPECT_EQ(it->second.type, mysql() ? c.mysql_type : c.pg_type) << c.table << "." << c.column;
        EXPECT_EQ(it->second.comment, c.comment) << c.table << "." << c.column;
    }
}

// Uses plain INSERT statements so that the refusal has to come from the database and not from the
// record types. On PostgreSQL the column is text, so its type alone would accept any word.
TEST_P(TenantMigration, CategoryTakesOnlyTheMeteringDimensions) {
    initialize::MigrateTenantTables(*db);
    db->Exec("INSERT INTO varnok_play_log (category, customer_identifier) VALUES (?, ?)", "disk_space_MB", "c1");
    // MariaDB rejects a value outside an enum only in strict SQL mode; without it, the row would
    // be stored with an empty category and a warning. This check thus also depends on the mode of
    // the session.
    EXPECT_THROW(db->Exec("INSERT INTO varnok_play_log (category, customer_identifier) VALUES (?, ?)", "bogus", "c2"),
                 sql::Error);
    // Counts the accepted disk_space_MB row and shows that the refused insert left nothing behind.
    EXPECT_EQ(db->Raw("SELECT count(*) FROM varnok_play_log").i64(0, 0), 1);
}

TEST_P(TenantMigration, SoftDeleteMarkersAreIndexed) {
    initialize::MigrateTenantTables(*db);
    // Seven of the eight tables are listed. The one left out, user_consumption, has no deleted_at
    // column to index.
    for (const char* table : {"varnok_user", "varnok_role_assign", "varnok_email", "varnok_user_token",
                              "varnok_user_schema", "varnok_play_log", "varnok_role_privilege"}) {
        // Each server has its own catalog for indexes. MariaDB lists one row for each column of an
        // index, while PostgreSQL keeps the definition as text, where the pattern with both
        // parentheses matches an index on deleted_at alone.
        sql::Rows rows = mysql() ? db->Raw(
                                       "SELECT count(*) FROM information_schema.statistics WHERE "
                                       "table_schema = DATABASE() AND table_name = ? AND column_name = 'deleted_at'",
                                       table)
                                 : db->Raw(
                                       "SELECT count(*) FROM pg_indexes WHERE tablename = ? AND "
                                       "indexdef LIKE '%(deleted_at)%'",
                                       table);
        // Exactly one is expected, so a duplicate index fails as well as a missing one.
        EXPECT_EQ(rows.i64(0, 0), 1) << table;
    }
}

// The shared tools database may already hold these tables: their column types stay, missing columns are added,
// and a second start changes nothing.
TEST_P(TenantMigration, ExtendsExistingTablesAndKeepsTheirTypes) {
    // Stands for an older table: three of the 21 columns, and a name of 100 characters where a new
    // table gets 512.
    db->Exec("CREATE TABLE varnok_user (id bigint NOT NULL PRIMARY KEY, name varchar(100), pid bigint)");
    db->Exec("INSERT INTO varnok_user (id, name, pid) VALUES (7, 'kept', 0)");
    initialize::MigrateTenantTables(*db);
    // The second call meets a table that is already complete. It would fail here if it tried to
    // add a column again.
    initialize::MigrateTenantTables(*db);
    auto cols = tenanttest::Columns(*db, "varnok_user");
    // The old length shows that the migration did not widen the column, even though the record
    // asks for 512.
    EXPECT_EQ(cols["name"].type, mysql() ? "varchar(100)" : "character varying(100)");
    EXPECT_EQ(cols.count("pg_dsn"), 1u);
    EXPECT_EQ(cols.count("deleted_at"), 1u);
    // The row written before the first migration must still be there after both, which rules out
    // dropping and recreating the table.
    EXPECT_EQ(db->Raw("SELECT name FROM varnok_user WHERE id = 7").text(0, 0), "kept");
}

}  // namespace
