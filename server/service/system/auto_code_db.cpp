/*
 * Lists databases, tables and columns by querying the catalog views of MySQL, PostgreSQL or
 * Oracle. AutoCodeDatabaseFor picks a handler from the configuration, and the handler's queries
 * name their result columns alike, so a caller need not know the kind. Most queries go through
 * OnAlias, which finds the connection and runs the statement; the PostgreSQL table and column
 * queries open a connection of their own instead. Failures to connect or to query come back as a
 * Result.
 */
#include "service/system/auto_code_db.h"

#include "config/server.h"
#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "service/stores.h"
#include "platform/sql/database.h"
#include "platform/sql/query.h"
#include "service/capture.h"

namespace service::system {

namespace {

using model::system::response::Column;
using model::system::response::Db;
using model::system::response::Table;

// The alias's database, or the primary one for an empty alias; an unknown alias fails.
utils::Result<std::shared_ptr<sql::Database>> Connection(const runtime::Facilities& env_, const std::string& business_db) {
    // The empty alias is settled before the look-up, so it is not itself searched for as an alias.
    if (business_db.empty()) return env_.RequirePrimaryDB();
    auto db = env_.DbByAlias(business_db);
    if (!db) return utils::Failure("no database is configured under the alias " + business_db);
    return db;
}

// Runs `sql` on the alias's (or the primary) database.
template <class T, class... A>
utils::Result<std::vector<T>> OnAlias(const runtime::Facilities& env, const std::string& business_db, std::string_view sql,
                                      const A&... args) {
    // The connection is checked first, so a missing alias returns its own message and no statement
    // is run.
    auto db = Connection(env, business_db);
    if (!db) return db.error();
    // The arguments are bound to the question marks in the order given, so each caller must pass
    // them in the order its statement uses them.
    return Capture([&] { return (*db)->template RawFind<T>(sql, args...); });
}

// A value for a libpq connection string, quoted: a database name from a request adds no keywords.
std::string PgValue(const std::string& v) {
    // The quotes keep spaces inside the value, and the escapes keep a quote or backslash from
    // ending it early: o'b becomes 'o\'b'. An empty name becomes '', which is still a complete
    // value.
    std::string out = "'";
    for (char c : v) {
        // The backslash has to go in before the character it escapes.
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// On MySQL a schema is a database, so one connection can describe every database its user may see.
// That is why all three queries can stay on the alias's handle and take the database name as a
// plain parameter.
class MysqlDatabase final : public AutoCodeDatabase {
public:
    using AutoCodeDatabase::AutoCodeDatabase;

    utils::Result<std::vector<Db>> GetDB(const std::string& business_db) override {
        // Aliased to database, the column name the PostgreSQL and Oracle queries give as well; the
        // backticks are needed because it is a reserved word in MySQL.
        return OnAlias<Db>(env_, business_db, "SELECT SCHEMA_NAME AS `database` FROM INFORMATION_SCHEMA.SCHEMATA;");
    }
    utils::Result<std::vector<Table>> GetTables(const std::string& business_db, const std::string& db_name) override {
        return OnAlias<Table>(env_, business_db,
                              "select table_name as table_name from information_schema.tables where table_schema = ?",
                              db_name);
    }
    utils::Result<std::vector<Column>> GetColumn(const std::string& business_db, const std::string& table_name,
                                                 const std::string& db_name) override {
        // The length is returned as text in the form a column type takes: varchar(191) gives 191
        // and decimal(10,2) gives 10,2. Types without a branch give an empty string. The table
        // name is bound before the schema name, the reverse of this method's last two parameters
        // in the PostgreSQL query.
        return OnAlias<Column>(env_, business_db,
                               "SELECT COLUMN_NAME AS column_name, DATA_TYPE AS data_type, "
                               "CASE DATA_TYPE WHEN 'longtext' THEN CAST(CHARACTER_MAXIMUM_LENGTH AS CHAR) "
                               "WHEN 'varchar' THEN CAST(CHARACTER_MAXIMUM_LENGTH AS CHAR) "
                               "WHEN 'double' THEN CONCAT_WS(',', NUMERIC_PRECISION, NUMERIC_SCALE) "
                               "WHEN 'decimal' THEN CONCAT_WS(',', NUMERIC_PRECISION, NUMERIC_SCALE) "
                               "WHEN 'int' THEN CAST(NUMERIC_PRECISION AS CHAR) "
                               "WHEN 'bigint' THEN CAST(NUMERIC_PRECISION AS CHAR) ELSE '' END AS data_type_long, "
                               "COLUMN_COMMENT AS column_comment "
                               "FROM INFORMATION_SCHEMA.COLUMNS WHERE table_name = ? AND table_schema = ?",
                               table_name, db_name);
    }
};

// A PostgreSQL session sees the tables of only the database it is connected to, so listing another
// database's tables needs a new connection. GetDB can use the alias's handle, because pg_database
// is shared by the whole server.
class PgsqlDatabase final : public AutoCodeDatabase {
public:
    using AutoCodeDatabase::AutoCodeDatabase;

    utils::Result<std::vector<Db>> GetDB(const std::string& business_db) override {
        // Template databases such as template1 are left out, as they only serve as patterns for
        // new ones.
        return OnAlias<Db>(env_, business_db, "SELECT datname as database FROM pg_database WHERE datistemplate = false");
    }
    // Tables and columns are read from a connection of their own to `db_name` on the primary pgsql server,
    // whatever the alias.
    utils::Result<std::vector<Table>> GetTables(const std::string&, const std::string& db_name) override {
        // The text passed here is put in front of the driver's message if the connection fails, so
        // the answer names the database concerned.
        auto db = Open(db_name, "[pgsql] 连接 数据库(" + db_name + ")的表失败!");
        if (!db) return db.error();
        return Capture([&] {
            // Only the public schema is listed, the same one GetColumn reads, so a table chosen
            // from this list can be found there.
            return (*db)->RawFind<Table>(
                "select table_name as table_name from information_schema.tables where table_catalog = ? and "
                "table_schema = ?",
                db_name, "public");
        });
    }
    utils::Result<std::vector<Column>> GetColumn(const std::string&, const std::string& table_name,
                                                 const std::string& db_name) override {
        auto db = Open(db_name, "[pgsql] 连接 数据库(" + db_name + ")的表(" + table_name + ")失败!");
        if (!db) return db.error();
        return Capture([&] {
            // udt_name gives the internal type name, so an integer column arrives as int4. A
            // varchar without a limit has a null length, which the outer COALESCE turns into an
            // empty string. Comments are found by table and column number; the namespace test
            // keeps a table of the same name in another schema from supplying them, and LIMIT 1
            // holds the subquery to one row. Ordering by position keeps the columns as the table
            // declares them.
            return (*db)->RawFind<Column>(
                "SELECT c.column_name AS column_name, c.udt_name AS data_type, "
                "COALESCE(CASE c.udt_name WHEN 'text' THEN CAST(c.character_maximum_length AS varchar) "
                "WHEN 'varchar' THEN CAST(c.character_maximum_length AS varchar) "
                "WHEN 'smallint' THEN concat_ws(',', c.numeric_precision, c.numeric_scale) "
                "WHEN 'decimal' THEN concat_ws(',', c.numeric_precision, c.numeric_scale) "
                "WHEN 'integer' THEN CAST(c.numeric_precision AS varchar) "
                "WHEN 'int4' THEN CAST(c.numeric_precision AS varchar) "
                "WHEN 'int8' THEN CAST(c.numeric_precision AS varchar) "
                "WHEN 'bigint' THEN CAST(c.numeric_precision AS varchar) "
                "WHEN 'timestamp' THEN CAST(c.datetime_precision AS varchar) ELSE '' END, '') AS data_type_long, "
                "COALESCE((SELECT d.description FROM pg_catalog.pg_description d "
                "JOIN pg_catalog.pg_class k ON d.objoid = k.oid "
                "JOIN pg_catalog.pg_attribute a ON a.attrelid = k.oid AND a.attnum = d.objsubid "
                "WHERE k.relname = c.table_name AND a.attname = c.column_name "
                "AND k.relnamespace = 'public'::regnamespace LIMIT 1), '') AS column_comment "
                "FROM information_schema.columns c "
                "WHERE c.table_catalog = ? AND c.table_schema = 'public' AND c.table_name = ? "
                "ORDER BY c.ordinal_position",
                db_name, table_name);
        });
    }

private:
    // Opens a new handle on each call, built from the primary pgsql settings with only the
    // database name replaced. The caller owns the result, and its local pointer must last until
    // the query has returned its rows.
    utils::Result<std::shared_ptr<sql::Database>> Open(const std::string& db_name, const std::string& wrap) {
        const auto cfg = env_.Config();
        try {
            // One catalog query is run per handle, so a pool of a single connection is enough.
            sql::Options options;
            options.pool.max_idle = 1;
            options.pool.max_open = 1;
            // The name is quoted here, before it enters the connection string, so LinkDsn receives
            // a finished value.
            return sql::Database::Open(sql::Dialect::Postgres, cfg->pgsql.LinkDsn(PgValue(db_name)),
                                       std::move(options));
        } catch (const std::exception& e) {
            // An exception becomes a failure here, so both callers handle a refused connection
            // like any other failed Result.
            return utils::Failure(wrap + ": " + e.what());
        }
    }
};

// No Oracle client is built in: the queries stand here as the handler would run them, on the alias's handle,
// which cannot exist.
class OracleDatabase final : public AutoCodeDatabase {
public:
    using AutoCodeDatabase::AutoCodeDatabase;

    utils::Result<std::vector<Db>> GetDB(const std::string& business_db) override {
        return OnAlias<Db>(env_, business_db, "SELECT lower(username) AS \"database\" FROM all_users");
    }
    utils::Result<std::vector<Table>> GetTables(const std::string& business_db, const std::string& db_name) override {
        // The owner is compared in lower case because GetDB returns user names in lower case.
        return OnAlias<Table>(
            env_, business_db, "select lower(table_name) as \"table_name\" from all_tables where lower(owner) = ?", db_name);
    }
    utils::Result<std::vector<Column>> GetColumn(const std::string& business_db, const std::string& table_name,
                                                 const std::string& db_name) override {
        // A NUMBER with scale 0 is reported as int, and other types by their lower-case name. The
        // length is the precision for a NUMBER and the data length for the rest. Both names are
        // compared in lower case, the form in which the two lists above return them.
        return OnAlias<Column>(
            env_, business_db,
            "select lower(a.COLUMN_NAME) as \"column_name\", "
            "(CASE WHEN a.DATA_TYPE = 'NUMBER' AND a.DATA_SCALE = 0 THEN 'int' ELSE lower(a.DATA_TYPE) END) as "
            "\"data_type\", "
            "(CASE WHEN a.DATA_TYPE = 'NUMBER' THEN a.DATA_PRECISION ELSE a.DATA_LENGTH END) as "
            "\"data_type_long\", b.COMMENTS as \"column_comment\" "
            "from all_tab_columns a, all_col_comments b "
            "where a.OWNER = b.OWNER and a.TABLE_NAME = b.TABLE_NAME and a.COLUMN_NAME = b.COLUMN_NAME "
            "and lower(a.table_name) = ? and lower(a.OWNER) = ?",
            table_name, db_name);
    }
};

}  // namespace

// The handler keeps a reference to env_, so it must not outlive it. The result is not null on any
// path.
std::unique_ptr<AutoCodeDatabase> AutoCodeDatabaseFor(const runtime::Facilities& env_, const std::string& business_db) {
    const auto cfg = env_.Config();
    if (business_db.empty()) {
        // Every primary type other than pgsql takes the MySQL handler, as db-list entries of an
        // unlisted type do below.
        if (cfg->system.db_type == "pgsql") return std::make_unique<PgsqlDatabase>(env_);
        return std::make_unique<MysqlDatabase>(env_);
    }
    // The first entry with this alias decides; a later duplicate is not reached.
    for (const auto& entry : cfg->db_list) {
        if (entry.alias_name != business_db) continue;
        if (entry.type == "pgsql") return std::make_unique<PgsqlDatabase>(env_);
        if (entry.type == "oracle") return std::make_unique<OracleDatabase>(env_);
        return std::make_unique<MysqlDatabase>(env_);
    }
    // An alias without an entry still gets a handler, so the caller sees the problem as a failed
    // query Result and not as a null pointer.
    return std::make_unique<MysqlDatabase>(env_);
}

}  // namespace service::system
