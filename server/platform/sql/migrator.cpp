/*
 * Builds and brings up to date the tables behind records. Pure functions turn a record description
 * into SQL text for MySQL or PostgreSQL, and Migrate compares what the catalog holds with what the
 * record declares, then runs only what is missing. Changes to an existing table are additive:
 * columns and indexes absent by name are added, while present ones keep their type, default and
 * definition. Column definitions for new tables, added columns and join tables come from one
 * function, so the three stay consistent. No transaction is opened here, so statements that ran
 * before a failure are not undone by this code.
 */
#include "platform/sql/migrator.h"

#include <algorithm>
#include <set>

#include "platform/sql/naming.h"
#include "platform/text/text.h"

namespace sql {

using record::FieldInfo;
using record::IndexRef;
using record::Kind;
using record::RecordInfo;
using record::RelationInfo;
using record::RelationKind;

namespace {

bool IsMySQL(const Context& c) { return c.dialect == Dialect::MySQL; }

// Integer width in bits from the size hint (up to 16: small, up to 32: 32-bit, larger: 64-bit) or, without a
// hint, from the C++ type; PostgreSQL has no unsigned types, so unsigned ones without a hint take the next width.
int IntWidth(const Context& c, const FieldInfo& f) {
    // A size hint wins on both servers and gives at least 16, so 8-bit columns come only from
    // fields without a hint.
    if (f.size > 0) return f.size <= 16 ? 16 : f.size <= 32 ? 32 : 64;
    int w = f.bits;
    // An unsigned 32-bit field becomes 64 bits wide, because a signed 32-bit column holds only
    // half its range; 64 has no wider step.
    if (!IsMySQL(c) && f.kind == Kind::Uint && w < 64) w *= 2;
    // PostgreSQL has no one-byte integer, so a signed 8-bit field is stored as smallint.
    if (!IsMySQL(c) && w < 16) w = 16;
    return std::min(w, 64);
}

// Text to follow DEFAULT. default_sql is used verbatim and wins over default_value, which is
// dereferenced unchecked: call this only for a field that has a default, as ColumnDef does through
// has_default().
std::string DefaultLiteral(const Context& c, const FieldInfo& f) {
    if (!f.default_sql.empty()) return f.default_sql;
    const Value& v = *f.default_value;
    if (f.kind == Kind::Bool) {  // PostgreSQL takes no integer default for a boolean column
        if (auto b = std::get_if<bool>(&v)) return *b ? "true" : "false";
        // A boolean default may be held as an integer: 1 gives "true", 0 gives "false".
        if (auto i = std::get_if<std::int64_t>(&v)) return *i ? "true" : "false";
    }
    return std::visit(
        [&](const auto& x) -> std::string {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::monostate>)
                return "NULL";
            else if constexpr (std::is_same_v<X, bool>)
                return x ? "true" : "false";
            else if constexpr (std::is_same_v<X, std::int64_t> || std::is_same_v<X, std::uint64_t>)
                return std::to_string(x);
            else if constexpr (std::is_same_v<X, double>) {
                // 17 significant digits are enough for any finite double to read back exactly: 0.1
                // is written as 0.10000000000000001.
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.17g", x);
                return buf;
            } else if constexpr (std::is_same_v<X, std::string>)
                return QuoteLiteral(c.dialect, x);
            else if constexpr (std::is_same_v<X, Bytes>)
                return QuoteLiteral(c.dialect, x.data);
            else
                throw Error("field " + f.name + ": time defaults must be given with DefaultSql");
        },
        v);
}

// `in_create`: the column is part of CREATE TABLE (a primary key can only be declared there).
std::string ColumnDef(const Context& c, const FieldInfo& f, bool in_create) {
    std::string out;
    AppendIdent(out, c.dialect, f.column);
    out.push_back(' ');
    // A column added later by ALTER TABLE gets the plain integer type, since the serial and
    // AUTO_INCREMENT forms are kept for CREATE TABLE.
    const bool serial = f.auto_increment && in_create;
    // The serial types stand in for the column type, so an explicit type_pg suppresses them. An
    // unsigned 32-bit key has width 64 here and becomes bigserial.
    if (!IsMySQL(c) && serial && f.type_pg.empty()) {
        const int w = IntWidth(c, f);
        out.append(w <= 16 ? "smallserial" : w <= 32 ? "serial" : "bigserial");
    } else {
        out.append(ColumnType(c, f));
    }
    if (f.not_null || (f.primary_key && in_create)) out.append(" NOT NULL");
    if (IsMySQL(c) && serial) out.append(" AUTO_INCREMENT");
    if (f.has_default()) out.append(" DEFAULT ").append(DefaultLiteral(c, f));
    // Only MySQL takes the comment inside the column definition; for PostgreSQL the callers send
    // CommentSql as a statement of its own.
    if (IsMySQL(c) && !f.comment.empty()) out.append(" COMMENT ").append(QuoteLiteral(c.dialect, f.comment));
    return out;
}

std::string CommentSql(const Context& c, const std::string& table, const FieldInfo& f) {
    std::string out = "COMMENT ON COLUMN ";
    AppendIdent(out, c.dialect, table);
    out.push_back('.');
    AppendIdent(out, c.dialect, f.column);
    out.append(" IS ").append(QuoteLiteral(c.dialect, f.comment));
    return out;
}

// One index after the fields that share its name are merged; columns are in key order.
struct IndexDef {
    std::string name;
    bool unique = false;
    std::vector<std::string> columns;
};

// Groups index references by name, so fields naming the same index form one composite index, its
// columns in the order of info.columns. If a and b both name "idx_ab", the result is idx_ab (a,b).
// It is unique as soon as one of its references says so.
std::vector<IndexDef> Indexes(const RecordInfo& info, const std::string& table) {
    std::vector<IndexDef> out;
    for (std::size_t i : info.columns) {
        const FieldInfo& f = info.fields[i];
        std::vector<IndexRef> refs = f.indexes;
        // A soft-delete field without an index of its own gets a plain one. refs is a copy, so the
        // record description stays unchanged.
        if (f.soft_delete && refs.empty()) refs.push_back({});
        for (const IndexRef& r : refs) {
            // An unnamed reference on column email of table users becomes idx_users_email. Migrate
            // finds existing indexes by this name, so changing the pattern would create second
            // indexes on tables already in use.
            const std::string name = r.name.empty() ? "idx_" + table + "_" + f.column : r.name;
            auto it = std::find_if(out.begin(), out.end(), [&](const IndexDef& d) { return d.name == name; });
            if (it == out.end()) {
                out.push_back({name, r.unique, {}});
                // push_back may reallocate and invalidates the old end iterator, so the position
                // is taken again.
                it = out.end() - 1;
            }
            it->unique = it->unique || r.unique;
            it->columns.push_back(f.column);
        }
    }
    return out;
}

std::string IndexColumns(const Context& c, const IndexDef& d) {
    std::string out = "(";
    for (std::size_t k = 0; k < d.columns.size(); ++k) {
        if (k) out.push_back(',');
        AppendIdent(out, c.dialect, d.columns[k]);
    }
    out.push_back(')');
    return out;
}

std::string CreateIndexSql(const Context& c, const std::string& table, const IndexDef& d) {
    std::string out = d.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
    AppendIdent(out, c.dialect, d.name);
    out.append(" ON ");
    AppendIdent(out, c.dialect, table);
    out.push_back(' ');
    out.append(IndexColumns(c, d));
    return out;
}

// MySQL table options with a character set guaranteed: "ENGINE=InnoDB" becomes "ENGINE=InnoDB
// DEFAULT CHARSET=utf8mb4". Options that already mention charset, in either case, are left as
// given.
std::string TableOptions(const Context& c) {
    std::string opts = c.options->table_options;
    if (text::AsciiLower(opts).find("charset") == std::string::npos) {
        if (!opts.empty()) opts.push_back(' ');
        opts.append("DEFAULT CHARSET=utf8mb4");
    }
    return opts;
}

// First result column as strings, NULL as "". The query must hold exactly one placeholder, which
// receives the table name.
std::vector<std::string> StringColumn(Executor& db, std::string_view sql, const std::string& table) {
    Rows rows = db.Raw(sql, table);
    std::vector<std::string> out;
    for (std::size_t r = 0; r < rows.size(); ++r) out.push_back(rows.text(r, 0).value_or(""));
    return out;
}

// Sends finished text without placeholder expansion: Exec would demand an argument for each `?`
// outside quotes, such as one in a verbatim default.
void Run(Executor& db, const std::string& sql) {
    Statement st;
    st.sql = sql;
    db.ExecStatement(st);
}

// Creates the join table of a many-to-many relation; an existing one is left as it is, so a
// relation declared from both sides creates it once. The composite primary key admits each pair
// only once.
void MigrateJoinTable(Executor& db, const RecordInfo& owner, const RelationInfo& rel) {
    const Context& c = db.context();
    if (HasTable(db, rel.join_table)) return;
    // Relations are checked when their description is built: both fields are there.
    FieldInfo own = *owner.ReferencedField(rel.references);
    FieldInfo other = *rel.target().ReferencedField(rel.target_ref);
    // The copies keep the type, size and width of the referenced keys so that values match, but
    // drop what belongs to the original column. Join rows receive their key values from the two
    // records, hence no auto-increment or default. primary_key makes ColumnDef add NOT NULL.
    for (FieldInfo* f : {&own, &other}) {
        f->auto_increment = false;
        f->primary_key = true;
        f->default_value.reset();
        f->default_sql.clear();
        f->comment.clear();
    }
    own.column = rel.join_own;
    other.column = rel.join_other;
    std::string sql = "CREATE TABLE ";
    AppendIdent(sql, c.dialect, rel.join_table);
    sql.append(" (").append(ColumnDef(c, own, true)).push_back(',');
    sql.append(ColumnDef(c, other, true)).append(",PRIMARY KEY (");
    AppendIdent(sql, c.dialect, own.column);
    sql.push_back(',');
    AppendIdent(sql, c.dialect, other.column);
    sql.append("))");
    if (IsMySQL(c)) sql.append(" ").append(TableOptions(c));
    Run(db, sql);
}

}  // namespace

std::string ColumnType(const Context& c, const FieldInfo& f) {
    const bool my = IsMySQL(c);
    // An explicit type for the target server is used verbatim, ahead of kind and size.
    if (my && !f.type_mysql.empty()) return f.type_mysql;
    if (!my && !f.type_pg.empty()) return f.type_pg;
    switch (f.kind) {
        case Kind::Bool:
            return "boolean";
        case Kind::Int:
        case Kind::Uint: {
            const int w = IntWidth(c, f);
            // tinyint is reached on MySQL only, as IntWidth never returns less than 16 for
            // PostgreSQL.
            std::string t = w <= 8 ? "tinyint" : w <= 16 ? "smallint" : w <= 32 ? (my ? "int" : "integer") : "bigint";
            if (my && f.kind == Kind::Uint) t.append(" unsigned");
            return t;
        }
        case Kind::Float:
            return f.bits == 32 ? (my ? "float" : "real") : (my ? "double" : "double precision");
        case Kind::String:
            // MySQL varchar lengths end at 65535, so size 65536 is the first to become longtext.
            if (f.size > 0) return my && f.size >= 65536 ? "longtext" : "varchar(" + std::to_string(f.size) + ")";
            // MySQL requires a length for varchar, so an unsized string takes the configured
            // default; PostgreSQL text needs none.
            return my ? "varchar(" + std::to_string(c.options->default_string_size) + ")" : "text";
        case Kind::Bytes:
            return my ? "longblob" : "bytea";
        case Kind::Time:
            return my ? "datetime(3)" : "timestamptz";
        case Kind::Json:
            return my ? "longtext" : "text";
    }
    return "text";
}

// Statements must run in the order returned. MySQL gets a single one with indexes and comments
// inside it; PostgreSQL gets the table first, then the indexes and column comments that refer to
// it. Throws Error for a record without columns.
std::vector<std::string> CreateTableSql(const Context& c, const RecordInfo& info) {
    if (info.columns.empty()) throw Error("record " + info.record_name + " has no columns");
    const std::string table = c.Table(info);
    std::vector<std::string> out;
    std::string sql = "CREATE TABLE ";
    AppendIdent(sql, c.dialect, table);
    sql.append(" (");
    for (std::size_t k = 0; k < info.columns.size(); ++k) {
        if (k) sql.push_back(',');
        sql.append(ColumnDef(c, info.fields[info.columns[k]], true));
    }
    // Key columns follow info.primary, which may differ from the column order. The clause stands
    // apart from the column definitions so that composite keys work too.
    if (!info.primary.empty()) {
        sql.append(",PRIMARY KEY (");
        for (std::size_t k = 0; k < info.primary.size(); ++k) {
            if (k) sql.push_back(',');
            AppendIdent(sql, c.dialect, info.fields[info.primary[k]].column);
        }
        sql.push_back(')');
    }
    const auto indexes = Indexes(info, table);
    if (IsMySQL(c)) {
        for (const auto& d : indexes) {
            sql.append(d.unique ? ",UNIQUE INDEX " : ",INDEX ");
            AppendIdent(sql, c.dialect, d.name);
            sql.push_back(' ');
            sql.append(IndexColumns(c, d));
        }
        sql.append(") ").append(TableOptions(c));
        out.push_back(std::move(sql));
    } else {
        sql.push_back(')');
        out.push_back(std::move(sql));
        for (const auto& d : indexes) out.push_back(CreateIndexSql(c, table, d));
        for (std::size_t i : info.columns)
            if (!info.fields[i].comment.empty()) out.push_back(CommentSql(c, table, info.fields[i]));
    }
    return out;
}

// Looks only in the current database or schema and counts base tables only, so a view of the same
// name gives false.
bool HasTable(Executor& db, std::string_view table) {
    const char* sql = IsMySQL(db.context())
                          ? "SELECT count(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND "
                            "table_name = ? AND table_type = 'BASE TABLE'"
                          : "SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema() AND "
                            "table_name = ? AND table_type = 'BASE TABLE'";
    Rows rows = db.Raw(sql, std::string(table));
    return !rows.empty() && rows.i64(0, 0).value_or(0) > 0;
}

// Creates the table, or adds the columns and then the indexes it lacks, and finally handles join
// tables. Columns of the table that the record does not declare are left alone. Running it again
// repeats no finished step, because each check reads the catalog afresh.
void Migrate(Executor& db, const RecordInfo& info) {
    const Context& c = db.context();
    const std::string table = c.Table(info);
    if (!HasTable(db, table)) {
        for (const auto& sql : CreateTableSql(c, info)) Run(db, sql);
    } else {
        const bool my = IsMySQL(c);
        std::set<std::string> columns;
        for (auto& name : StringColumn(db,
                                       my ? "SELECT column_name FROM information_schema.columns WHERE table_schema = "
                                            "DATABASE() AND table_name = ?"
                                          : "SELECT column_name FROM information_schema.columns WHERE table_schema = "
                                            "current_schema() AND table_name = ?",
                                       table))
            columns.insert(my ? text::AsciiLower(name) : name);
        // MySQL column names ignore case, so UserID and userid are the same column and both sides
        // are lowered; PostgreSQL names are compared exactly.
        for (std::size_t i : info.columns) {
            const FieldInfo& f = info.fields[i];
            if (columns.count(my ? text::AsciiLower(f.column) : f.column)) continue;
            std::string sql = "ALTER TABLE ";
            AppendIdent(sql, c.dialect, table);
            sql.append(" ADD COLUMN ").append(ColumnDef(c, f, false));
            Run(db, sql);
            if (!my && !f.comment.empty()) Run(db, CommentSql(c, table, f));
        }
        // Indexes come after the columns because a missing index may cover a column added just
        // above.
        std::set<std::string> indexes;
        for (auto& name : StringColumn(db,
                                       my ? "SELECT DISTINCT index_name FROM information_schema.statistics WHERE "
                                            "table_schema = DATABASE() AND table_name = ?"
                                          : "SELECT indexname FROM pg_indexes WHERE schemaname = current_schema() AND "
                                            "tablename = ?",
                                       table))
            indexes.insert(my ? text::AsciiLower(name) : name);
        // Matching is by name alone: an index whose columns or uniqueness changed under the same
        // name is not rebuilt.
        for (const auto& d : Indexes(info, table))
            if (!indexes.count(my ? text::AsciiLower(d.name) : d.name)) Run(db, CreateIndexSql(c, table, d));
    }
    // Join tables declare no foreign keys, so the other record's table need not exist yet.
    for (const RelationInfo& rel : info.relations)
        if (rel.kind == RelationKind::ManyToMany) MigrateJoinTable(db, info, rel);
}

}  // namespace sql
