/*
 * Turns a QueryState or record objects into SQL statements, runs them through an Executor and
 * copies the resulting rows back into objects. The Build functions produce text and parameters
 * without contacting the database; Load, Count, Create, Save, Delete and their neighbours run what
 * those build. Parameters are bound by position, so a builder must append them in the order of
 * their placeholders. RecordInfo supplies columns, keys and special fields, and AppendWhere hides
 * soft-deleted rows unless the query is unscoped. MySQL and Postgres part ways over how generated
 * keys come back, how rows without values are inserted and how an offset without a limit is
 * written.
 */
#include "platform/sql/query.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "platform/sql/clock.h"
#include "platform/sql/naming.h"
#include "platform/sql/query_internal.h"
#include "platform/sql/relations.h"
#include "platform/text/text.h"

namespace sql {

using record::FieldInfo;
using record::Kind;
using record::RecordInfo;
using record::RelationInfo;
using record::RelationKind;

// Both sides get parentheses, so mixed operators keep the grouping of the calls: a OR b joined
// with c by AND gives (a OR b) AND (c). Arguments follow the order of the text, left side first.
// op has to bring its own spaces.
Cond& Cond::Join(const char* op, Cond other) {
    if (other.text_.empty()) return *this;
    if (text_.empty()) return *this = std::move(other);
    text_ = "(" + text_ + ")" + op + "(" + other.text_ + ")";
    for (auto& a : other.args_) args_.push_back(std::move(a));
    return *this;
}

namespace detail {

bool IsMySQL(const Context& c) { return c.dialect == Dialect::MySQL; }

void Ident(std::string& out, const Context& c, std::string_view name) { AppendIdent(out, c.dialect, name); }

// Gives a key value a plain text to compare by. Signed and unsigned 5 both become 5, so the two
// integer types agree; true and 1 agree as well. Null gets a text with a leading control character
// to keep it apart from ordinary strings.
std::string KeyText(const Value& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::monostate>)
                return "\x01null";
            else if constexpr (std::is_same_v<X, bool>)
                return x ? "1" : "0";
            else if constexpr (std::is_same_v<X, std::int64_t> || std::is_same_v<X, std::uint64_t>)
                return std::to_string(x);
            else if constexpr (std::is_same_v<X, double>)
                return std::to_string(x);
            else if constexpr (std::is_same_v<X, std::string>)
                return x;
            else if constexpr (std::is_same_v<X, Bytes>)
                return x.data;
            else
                return std::to_string(x.time_since_epoch().count());
        },
        v);
}

const FieldInfo& PrimaryOf(const RecordInfo& info, const char* what) {
    if (auto f = info.PrimaryField()) return *f;
    throw Error(std::string(what) + " needs a single primary key on record " + info.record_name);
}

void RequireExec(const QueryState& q) {
    if (!q.exec) throw Error("query has no database to run on");
}

// Converts v to the type that field f holds, or throws when there is no conversion. Null passes
// through whatever the kind. Integers and bools stand in for one another: -1 fits an Int or Float
// field but throws for Uint, and 2 becomes true for Bool.
Value Coerce(const FieldInfo& f, const Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return v;
    auto as_i64 = [&]() -> std::optional<std::int64_t> {
        if (auto p = std::get_if<std::int64_t>(&v)) return *p;
        // An unsigned value above INT64_MAX would turn negative in the cast, so it gives no result
        // here; the Uint case takes it directly instead.
        if (auto p = std::get_if<std::uint64_t>(&v); p && *p <= static_cast<std::uint64_t>(INT64_MAX))
            return static_cast<std::int64_t>(*p);
        if (auto p = std::get_if<bool>(&v)) return *p ? 1 : 0;
        return std::nullopt;
    };
    switch (f.kind) {
        case Kind::Bool:
            if (auto p = std::get_if<bool>(&v)) return *p;
            if (auto i = as_i64()) return *i != 0;
            break;
        case Kind::Int:
            if (auto i = as_i64()) return *i;
            break;
        case Kind::Uint:
            if (auto p = std::get_if<std::uint64_t>(&v)) return *p;
            if (auto i = as_i64(); i && *i >= 0) return static_cast<std::uint64_t>(*i);
            break;
        case Kind::Float:
            if (auto p = std::get_if<double>(&v)) return *p;
            if (auto i = as_i64()) return static_cast<double>(*i);
            break;
        case Kind::String:
        case Kind::Json:
            if (std::holds_alternative<std::string>(v)) return v;
            break;
        case Kind::Bytes:
            if (std::holds_alternative<Bytes>(v)) return v;
            if (auto p = std::get_if<std::string>(&v)) return Bytes{*p};
            break;
        case Kind::Time:
            if (std::holds_alternative<Time>(v)) return v;
            break;
    }
    throw Error("value does not fit field " + f.name);
}

// Reads by position: field_of_col[c] is the index in info.fields for result column c. The
// statement must have listed its columns in that same order, which AppendSelectList and
// FieldsOfSelect both take from q.select or info.columns.
void ScanRow(const RecordInfo& info, const std::vector<std::size_t>& field_of_col, const Rows& rows, std::size_t r,
             void* obj) {
    for (std::size_t c = 0; c < field_of_col.size(); ++c) {
        const FieldInfo& f = info.fields[field_of_col[c]];
        f.set(obj, CellValue(rows, r, c, f.kind, f.bits, f.column));
    }
}

// Each name in q.select must be a column of the record, because the index is worked out as the
// distance of the found field from the start of info->fields.
std::vector<std::size_t> FieldsOfSelect(const QueryState& q) {
    if (q.select.empty()) return q.info->columns;
    std::vector<std::size_t> out;
    for (const auto& c : q.select)
        out.push_back(static_cast<std::size_t>(q.info->ColumnField(c) - q.info->fields.data()));
    return out;
}

// Starts a query on another record: conditions, order, limits and preloads of the first are not
// carried over. The result points at target, which must outlive it.
QueryState TargetQuery(const QueryState& from, const RecordInfo& target) {
    QueryState t;
    t.info = &target;
    t.exec = from.exec;
    t.ctx = from.ctx;
    return t;
}

// The whole key list travels as one List argument behind a single placeholder, so the text here is
// the same for 2 keys or 200.
Cond InCond(const Context& ctx, std::string_view column, std::vector<Value> keys) {
    std::string text;
    Ident(text, ctx, column);
    text.append(" IN ?");
    std::vector<Arg> args;
    args.emplace_back(List{std::move(keys)});
    return Cond::Raw(std::move(text), std::move(args));
}

Cond EqCond(const Context& ctx, std::string_view column, Value v) {
    std::string text;
    Ident(text, ctx, column);
    text.append(" = ?");
    std::vector<Arg> args;
    args.emplace_back(std::move(v));
    return Cond::Raw(std::move(text), std::move(args));
}

namespace {

// The caller's condition is put in parentheses before the soft-delete test is added. Since AND
// binds tighter than OR, a OR b AND deleted IS NULL would let deleted rows matching a through.
void AppendWhere(Statement& st, const QueryState& q) {
    const bool soft = q.info->soft_delete >= 0 && !q.unscoped;
    if (!q.where.empty()) {
        st.sql.append(soft ? " WHERE (" : " WHERE ");
        AppendExpanded(st, q.where, q.args);
        if (soft) st.sql.push_back(')');
    }
    if (soft) {
        st.sql.append(q.where.empty() ? " WHERE " : " AND ");
        Ident(st.sql, q.ctx, q.info->fields[q.info->soft_delete].column);
        st.sql.append(" IS NULL");
    }
}

void AppendTable(std::string& out, const QueryState& q) { Ident(out, q.ctx, q.ctx.Table(*q.info)); }

// Zero or less means no limit, and likewise no offset. Limit 10 with offset 20 gives LIMIT 10
// OFFSET 20; limit 0 with offset 20 gives just the OFFSET part on Postgres.
void AppendLimit(std::string& out, const Context& c, std::int64_t limit, std::int64_t offset) {
    if (limit > 0) out.append(" LIMIT ").append(std::to_string(limit));
    if (offset > 0) {
        // MySQL has no OFFSET without LIMIT: the largest row count stands for "no limit".
        if (limit <= 0 && IsMySQL(c)) out.append(" LIMIT 18446744073709551615");
        out.append(" OFFSET ").append(std::to_string(offset));
    }
}

// First and Last add the record's order key, so that the single row they pick is well defined even
// when the given terms tie or are absent. The given terms keep their own direction; Last turns
// just the added key. A key column already among the terms is not repeated.
void AppendOrder(std::string& out, const QueryState& q, Pick pick) {
    bool first = true;
    auto term = [&](std::string_view column, Dir dir) {
        out.append(first ? " ORDER BY " : ",");
        first = false;
        Ident(out, q.ctx, column);
        if (dir == Dir::Desc) out.append(" DESC");
    };
    for (const OrderTerm& t : q.order) term(t.column, t.dir);
    if (pick == Pick::First || pick == Pick::Last) {
        if (const FieldInfo* key = q.info->OrderKey()) {
            const bool have = std::any_of(q.order.begin(), q.order.end(),
                                          [&](const OrderTerm& t) { return t.column == key->column; });
            if (!have) term(key->column, pick == Pick::Last ? Dir::Desc : Dir::Asc);
        }
    }
}

// Every column of a record, quoted and comma-separated: the same text for every whole-record read, so each thread
// builds it once per record and dialect (descriptions are built once and live as long as the program).
const std::string& ColumnList(const Context& c, const RecordInfo& info) {
    // One map per dialect, as the two quote identifiers differently. The returned reference stays
    // valid while the map grows, because unordered_map does not move its elements.
    thread_local std::unordered_map<const RecordInfo*, std::string> lists[2];
    auto& by_info = lists[IsMySQL(c) ? 0 : 1];
    if (auto it = by_info.find(&info); it != by_info.end()) return it->second;
    if (info.columns.empty()) throw Error("record " + info.record_name + " has no columns");
    std::string text;
    for (std::size_t i : info.columns) {
        if (i != info.columns.front()) text.push_back(',');
        Ident(text, c, info.fields[i].column);
    }
    return by_info.emplace(&info, std::move(text)).first->second;
}

void AppendSelectList(std::string& out, const QueryState& q) {
    if (q.select.empty()) {
        out.append(ColumnList(q.ctx, *q.info));
        return;
    }
    for (std::size_t i = 0; i < q.select.size(); ++i) {
        if (i) out.push_back(',');
        Ident(out, q.ctx, q.select[i]);
    }
}

// On create, a time the caller has set is kept and zero ones become now. On update, updated_at is
// overwritten whatever it holds and created_at is left alone.
void SetTimestamps(const RecordInfo& info, void* obj, Time now, bool create) {
    if (create && info.created_at >= 0) {
        const FieldInfo& f = info.fields[info.created_at];
        if (RecordInfo::IsZero(f, f.get(obj))) f.set(obj, Value(now));
    }
    if (info.updated_at >= 0) {
        const FieldInfo& f = info.fields[info.updated_at];
        if (!create || RecordInfo::IsZero(f, f.get(obj))) f.set(obj, Value(now));
    }
}

void InsertChunk(Executor& ex, const RecordInfo& info, const std::vector<void*>& objs) {
    const Context& c = ex.context();
    const FieldInfo* auto_pk = nullptr;
    for (std::size_t i : info.primary)
        if (info.fields[i].auto_increment) auto_pk = &info.fields[i];
    std::vector<bool> had_key(objs.size(), false);
    bool any_explicit = false;
    if (auto_pk)
        for (std::size_t k = 0; k < objs.size(); ++k) {
            had_key[k] = !RecordInfo::IsZero(*auto_pk, auto_pk->get(objs[k]));
            any_explicit = any_explicit || had_key[k];
        }

    Statement st = BuildInsert(c, info, std::vector<const void*>(objs.begin(), objs.end()));
    // Postgres sends the keys back as rows through the RETURNING clause that BuildInsert adds, so
    // the insert is run as a query. Row k is taken as the key of object k.
    if (auto_pk && !IsMySQL(c)) {
        Rows rows = ex.QueryStatement(st);
        for (std::size_t k = 0; k < objs.size() && k < rows.size(); ++k)
            if (!had_key[k]) auto_pk->set(objs[k], CellValue(rows, k, 0, auto_pk->kind, auto_pk->bits, "id"));
    } else {
        ExecResult r = ex.ExecStatement(st);
        // MySQL reports the first key it generated for the statement, and the rest are counted up
        // from it: 41 with three objects gives 41, 42 and 43. That rests on an increment of 1 and
        // on the database having made all the keys, so it is not done when some object brought its
        // own.
        if (auto_pk && !any_explicit && r.last_insert_id != 0) {
            for (std::size_t k = 0; k < objs.size(); ++k)
                auto_pk->set(objs[k], Coerce(*auto_pk, Value(static_cast<std::uint64_t>(r.last_insert_id + k))));
        }
    }
    if (auto_pk && any_explicit && !IsMySQL(c)) {
        // Explicit keys bypass the sequence; move it past them so later inserts do not collide.
        const std::string table = c.Table(info);
        // With false as its last argument, setval makes the given number the next one handed out:
        // a highest key of 7 leads to 8.
        Statement bump;
        bump.sql = "SELECT setval(pg_get_serial_sequence(?, ?), (SELECT COALESCE(MAX(";
        Ident(bump.sql, c, auto_pk->column);
        bump.sql.append("), 0) FROM ");
        Ident(bump.sql, c, table);
        bump.sql.append(") + 1, false)");
        // pg_get_serial_sequence parses its first argument as an identifier, so the table name is
        // passed quoted; the column name is taken literally.
        bump.params = {Value(QuoteIdent(c.dialect, table)), Value(auto_pk->column)};
        ex.QueryStatement(bump);
    }
}

}  // namespace

// --- building ---------------------------------------------------------------------------------------------------

void AddWhere(QueryState& q, const Cond& c, bool or_) {
    if (c.text().empty()) return;
    if (q.where.empty()) {
        q.where = c.text();
    } else {
        q.where = "(" + q.where + (or_ ? ") OR (" : ") AND (") + c.text() + ")";
    }
    q.args.insert(q.args.end(), c.args().begin(), c.args().end());
}

// Column names given by callers go through here before they enter an ORDER BY or a pluck, so an
// unknown one fails before a statement is sent.
void CheckColumn(const RecordInfo& info, std::string_view column) {
    if (!info.ColumnField(column)) throw InvalidColumn("unknown column: " + std::string(column));
}

void AddOrder(QueryState& q, std::string_view column, Dir dir) {
    CheckColumn(*q.info, column);
    q.order.push_back({std::string(column), dir});
}

Statement BuildSelect(const QueryState& q, Pick pick) {
    Statement st;
    st.sql.reserve(96 + q.where.size() + 16 * (q.select.empty() ? q.info->columns.size() : q.select.size()));
    st.sql = q.distinct ? "SELECT DISTINCT " : "SELECT ";
    AppendSelectList(st.sql, q);
    st.sql.append(" FROM ");
    AppendTable(st.sql, q);
    AppendWhere(st, q);
    AppendOrder(st.sql, q, pick);
    // A pick other than All replaces q.limit with 1 but keeps q.offset.
    if (pick == Pick::All)
        AppendLimit(st.sql, q.ctx, q.limit, q.offset);
    else
        AppendLimit(st.sql, q.ctx, 1, q.offset);
    return st;
}

// Order, limit and offset are left out, so the number covers all matching rows and not one page of
// them.
Statement BuildCount(const QueryState& q) {
    Statement st;
    st.sql = "SELECT count(*) FROM ";
    AppendTable(st.sql, q);
    AppendWhere(st, q);
    return st;
}

Statement BuildPluck(const QueryState& q, std::string_view column) {
    CheckColumn(*q.info, column);
    Statement st;
    st.sql = q.distinct ? "SELECT DISTINCT " : "SELECT ";
    Ident(st.sql, q.ctx, column);
    st.sql.append(" FROM ");
    AppendTable(st.sql, q);
    AppendWhere(st, q);
    AppendOrder(st.sql, q, Pick::All);
    AppendLimit(st.sql, q.ctx, q.limit, q.offset);
    return st;
}

Statement BuildUpdate(const QueryState& q, const Assignments& set, bool touch_updated_at) {
    if (q.where.empty()) throw MissingWhere();
    Statement st;
    st.sql = "UPDATE ";
    AppendTable(st.sql, q);
    st.sql.append(" SET ");
    bool first = true;
    bool updated_at_set = false;
    const FieldInfo* updated_at = q.info->updated_at >= 0 ? &q.info->fields[q.info->updated_at] : nullptr;
    for (const auto& a : set) {
        const FieldInfo* f = q.info->ColumnField(a.column);
        // A name that is not a column may still be that of a declared field. It is accepted when
        // the field is stored, and the text then uses the field's column name.
        if (!f) {
            f = q.info->DeclaredField(a.column);
            if (f && !f->stored()) f = nullptr;
        }
        if (!f) throw InvalidColumn("unknown column: " + a.column);
        if (f == updated_at) updated_at_set = true;
        if (!first) st.sql.push_back(',');
        first = false;
        Ident(st.sql, q.ctx, f->column);
        st.sql.append("=?");
        st.params.push_back(a.value);
    }
    // A value the caller gave for updated_at wins. Naming the column twice in one SET would be an
    // error on Postgres.
    if (touch_updated_at && updated_at && !updated_at_set) {
        if (!first) st.sql.push_back(',');
        first = false;
        Ident(st.sql, q.ctx, updated_at->column);
        st.sql.append("=?");
        st.params.push_back(Now());
    }
    // Still true when neither the assignments nor updated_at gave a column; SET with nothing after
    // it is not valid SQL.
    if (first) throw Error("update without columns");
    AppendWhere(st, q);
    return st;
}

Statement BuildDelete(const QueryState& q, Time now) {
    if (q.where.empty()) throw MissingWhere();
    Statement st;
    // Stamps the row instead of removing it. AppendWhere requires the same column to be null, so
    // rows deleted earlier keep their first time and do not count as affected.
    if (q.info->soft_delete >= 0 && !q.unscoped) {
        st.sql = "UPDATE ";
        AppendTable(st.sql, q);
        st.sql.append(" SET ");
        Ident(st.sql, q.ctx, q.info->fields[q.info->soft_delete].column);
        st.sql.append("=?");
        st.params.push_back(now);
    } else {
        st.sql = "DELETE FROM ";
        AppendTable(st.sql, q);
    }
    AppendWhere(st, q);
    return st;
}

namespace {

// The text of a one-row insert depends only on the record, the dialect, the table naming and which columns the row
// leaves to their defaults: each thread keeps the texts it built, by record, dialect and the columns' bit mask.
struct InsertKey {
    const RecordInfo* info;
    Dialect dialect;
    // Bit p stands for the column at place p of info.columns: including places 0 and 2 gives 1 + 4
    // = 5.
    std::uint64_t columns;
    bool operator==(const InsertKey&) const = default;
};
struct InsertKeyHash {
    std::size_t operator()(const InsertKey& k) const {
        return std::hash<const void*>{}(k.info) ^ (std::hash<std::uint64_t>{}(k.columns) * 31 + int(k.dialect));
    }
};
struct InsertText {
    record::Naming naming;  // the table name in `sql` derives from it
    std::string sql;
};

// Decides whether a cached insert text may be reused. A further naming setting that changes table
// names has to be compared here too, or a cached text would go to the wrong table.
bool SameNaming(const record::Naming& a, const record::Naming& b) {
    return a.table_prefix == b.table_prefix && a.singular == b.singular;
}

// One map per thread, so neither lookups nor inserts need a lock.
std::unordered_map<InsertKey, InsertText, InsertKeyHash>& InsertTexts() {
    thread_local std::unordered_map<InsertKey, InsertText, InsertKeyHash> texts;
    return texts;
}

}  // namespace

// Gathers values column by column, since whether a column takes part depends on all the rows, and
// then writes them out row by row. For a single row whose text is already cached under the same
// naming, just the parameters are collected anew.
Statement BuildInsert(const Context& c, const RecordInfo& info, const std::vector<const void*>& objs) {
    if (objs.empty()) throw Error("empty slice found");
    // Columns: every stored one, except zero auto-increment keys and zero defaulted fields unless some row
    // has a value there (that row then gets its value, the others DEFAULT).
    struct Col {
        const FieldInfo* f;
        bool may_default;
        std::size_t at;  // the column's value for objs[k] is values[at + k]
    };
    std::vector<Col> cols;
    cols.reserve(info.columns.size());
    std::vector<Value> values;
    values.reserve(info.columns.size() * objs.size());
    std::size_t name_chars = 0;
    std::uint64_t mask = 0;  // the included columns by their place in info.columns (the first 64)
    for (std::size_t pos = 0; pos < info.columns.size(); ++pos) {
        const FieldInfo& f = info.fields[info.columns[pos]];
        const bool may_default = f.auto_increment || f.has_default();
        const std::size_t at = values.size();
        bool any = false;
        for (const void* o : objs) {
            values.push_back(f.get(o));
            // A column without a default takes part even when zero, because zero is then a real
            // value to store.
            if (!may_default || !RecordInfo::IsZero(f, values.back())) any = true;
        }
        if (!any) {
            // Rewinds over the left-out column so that the kept ones stay packed. With three
            // objects and the first column left out, the second starts at 0 and the third at 3, so
            // object 1 has its third column at 3 + 1 = 4.
            values.resize(at);
            continue;
        }
        cols.push_back({&f, may_default, at});
        name_chars += f.column.size() + 3;
        // Shifting a 64-bit number by 64 or more is undefined. Records with more columns than that
        // do not use the cache, so their incomplete mask does no harm.
        if (pos < 64) mask |= std::uint64_t{1} << pos;
    }
    // One row: every included column has a value (a zero one would have left the column out), so its text is
    // the cached one for this set of columns.
    const bool one_row = objs.size() == 1 && !cols.empty() && info.columns.size() <= 64;
    const InsertKey key{&info, c.dialect, mask};
    if (one_row) {
        auto& texts = InsertTexts();
        if (auto it = texts.find(key); it != texts.end() && SameNaming(it->second.naming, c.options->naming)) {
            Statement st;
            st.sql = it->second.sql;
            st.params.reserve(cols.size());
            // cols follows info.columns, as it did when the cached text was written, so the
            // parameters line up with its placeholders.
            for (const Col& col : cols) st.params.push_back(std::move(values[col.at]));
            return st;
        }
    }
    Statement st;
    st.sql.reserve(48 + name_chars + objs.size() * (2 * cols.size() + 3));
    st.sql = "INSERT INTO ";
    Ident(st.sql, c, c.Table(info));
    const FieldInfo* auto_pk = nullptr;
    for (std::size_t i : info.primary)
        if (info.fields[i].auto_increment) auto_pk = &info.fields[i];
    // MySQL accepts an empty column list with one () for each row. Postgres has DEFAULT VALUES,
    // which makes a single row, so Create goes one object at a time when its first object gives no
    // value.
    if (cols.empty()) {
        if (IsMySQL(c)) {
            st.sql.append(" () VALUES ");
            for (std::size_t k = 0; k < objs.size(); ++k) st.sql.append(k ? ",()" : "()");
        } else {
            if (objs.size() != 1) throw Error("cannot insert several rows without any column value");
            st.sql.append(" DEFAULT VALUES");
        }
    } else {
        st.sql.append(" (");
        for (std::size_t j = 0; j < cols.size(); ++j) {
            if (j) st.sql.push_back(',');
            Ident(st.sql, c, cols[j].f->column);
        }
        st.sql.append(") VALUES ");
        st.params.reserve(cols.size() * objs.size());
        for (std::size_t k = 0; k < objs.size(); ++k) {
            st.sql.append(k ? ",(" : "(");
            for (std::size_t j = 0; j < cols.size(); ++j) {
                if (j) st.sql.push_back(',');
                Value& v = values[cols[j].at + k];
                // DEFAULT binds no parameter, so rows of one statement may bind different numbers
                // of them. With a generated key, the rows (5, a) and (0, b) become
                // (?,?),(DEFAULT,?) with three parameters.
                if (cols[j].may_default && RecordInfo::IsZero(*cols[j].f, v)) {
                    st.sql.append("DEFAULT");
                } else {
                    st.sql.push_back('?');
                    st.params.push_back(std::move(v));
                }
            }
            st.sql.push_back(')');
        }
    }
    if (auto_pk && !IsMySQL(c)) {
        st.sql.append(" RETURNING ");
        Ident(st.sql, c, auto_pk->column);
    }
    // Stored after RETURNING has been added, so the cached text is complete. Assigning replaces a
    // text built under another naming.
    if (one_row) InsertTexts().insert_or_assign(key, InsertText{c.options->naming, st.sql});
    return st;
}

// --- running ----------------------------------------------------------------------------------------------------

Value CellValue(const Rows& rows, std::size_t r, std::size_t c, Kind kind, int bits, std::string_view what) {
    if (rows.is_null(r, c)) return Value{};
    switch (kind) {
        case Kind::Bool:
            return *rows.boolean(r, c);
        case Kind::Int: {
            const std::int64_t v = *rows.i64(r, c);
            // The driver gives 64 bits, so a narrower field is checked here. With 8 bits lim is
            // 128: -128 to 127 pass and 128 throws. A width of 0 or 64 needs no check.
            if (bits > 0 && bits < 64) {
                const std::int64_t lim = std::int64_t{1} << (bits - 1);
                if (v < -lim || v >= lim)
                    throw Error("value " + std::to_string(v) + " out of range for " + std::string(what));
            }
            return v;
        }
        case Kind::Uint: {
            const std::uint64_t v = *rows.u64(r, c);
            // With 8 bits the bound is 256, so 255 passes and 256 throws. The bits < 64 test has
            // to come first, as a shift by 64 is undefined.
            if (bits > 0 && bits < 64 && v >= (std::uint64_t{1} << bits))
                throw Error("value " + std::to_string(v) + " out of range for " + std::string(what));
            return v;
        }
        case Kind::Float:
            return *rows.f64(r, c);
        case Kind::String:
        case Kind::Json:
            return *rows.text(r, c);
        case Kind::Bytes:
            return *rows.bytes(r, c);
        case Kind::Time:
            return *rows.time(r, c);
    }
    return Value{};
}

// Matches result columns to fields by name, for rows whose column order is not known beforehand.
// An exact match is tried first, then one that ignores ASCII case. Columns without a field are
// skipped, and fields without a column keep what the object held.
void ScanByName(const RecordInfo& info, const Rows& rows, std::size_t r, void* obj) {
    const auto& names = rows.columns();
    for (std::size_t c = 0; c < names.size(); ++c) {
        const FieldInfo* f = info.ColumnField(names[c]);
        if (!f) {
            const std::string folded = text::AsciiLower(names[c]);
            for (std::size_t i : info.columns)
                if (text::AsciiLower(info.fields[i].column) == folded) {
                    f = &info.fields[i];
                    break;
                }
        }
        if (f) f->set(obj, CellValue(rows, r, c, f->kind, f->bits, f->column));
    }
}

// emplace supplies a new object for each row, and at(r) finds the object of row r again once all
// are filled. Returns the number of rows read.
std::size_t Load(const QueryState& q, Pick pick, const std::function<void*()>& emplace,
                 const std::function<void*(std::size_t)>& at) {
    RequireExec(q);
    Rows rows = q.exec->QueryStatement(BuildSelect(q, pick));
    std::vector<std::size_t> picked;
    if (!q.select.empty()) picked = FieldsOfSelect(q);
    const std::vector<std::size_t>& cols = q.select.empty() ? q.info->columns : picked;
    for (std::size_t r = 0; r < rows.size(); ++r) ScanRow(*q.info, cols, rows, r, emplace());
    if (!q.preload.empty() && !rows.empty()) {
        std::vector<void*> owners;
        owners.reserve(rows.size());
        // The addresses are asked for after the last emplace, because a container that grows may
        // have moved its earlier objects.
        for (std::size_t r = 0; r < rows.size(); ++r) owners.push_back(at(r));
        Preload(q, owners, q.preload);
    }
    return rows.size();
}

std::int64_t Count(const QueryState& q) {
    RequireExec(q);
    Rows rows = q.exec->QueryStatement(BuildCount(q));
    // No row and a null count both give 0.
    return rows.empty() ? 0 : rows.i64(0, 0).value_or(0);
}

Rows PluckRows(const QueryState& q, std::string_view column) {
    RequireExec(q);
    return q.exec->QueryStatement(BuildPluck(q, column));
}

void Create(Executor& exec, const RecordInfo& info, const std::vector<void*>& objs, bool with_associations) {
    if (objs.empty()) throw Error("empty slice found");
    if (info.columns.empty()) throw Error("record " + info.record_name + " has no columns");
    const Time now = Now();
    for (void* o : objs) SetTimestamps(info, o, now, true);

    // Takes its executor as a parameter, so the same steps work on exec and on the one that
    // Atomically hands over.
    auto run = [&](Executor& ex) {
        // A single object is one statement whatever its form; only several need the check.
        const bool pg_no_columns =
            objs.size() > 1 && !IsMySQL(ex.context()) && BuildInsert(ex.context(), info, {objs[0]}).params.empty();
        const std::size_t per_row = std::max<std::size_t>(1, info.columns.size());
        // Splits the objects so that no statement needs more than kMaxParams parameters, counting
        // all columns for each row. The inner max keeps the chunk at 1 or more; a chunk of 0 would
        // loop without end.
        const std::size_t chunk = pg_no_columns ? 1 : std::max<std::size_t>(1, kMaxParams / per_row);
        for (std::size_t start = 0; start < objs.size(); start += chunk) {
            const std::size_t end = std::min(objs.size(), start + chunk);
            InsertChunk(ex, info, std::vector<void*>(objs.begin() + start, objs.begin() + end));
        }
        // The row now holds the declared defaults: so does the object.
        for (std::size_t i : info.columns) {
            const FieldInfo& f = info.fields[i];
            if (!f.default_value) continue;
            for (void* o : objs)
                if (RecordInfo::IsZero(f, f.get(o))) f.set(o, Coerce(f, *f.default_value));
        }
        // Comes after the inserts because associated rows may need the keys that InsertChunk has
        // just written into the objects.
        if (with_associations)
            for (void* o : objs) SaveAssociations(ex, info, o);
    };
    if (with_associations && HasAssociations(info, objs))
        Atomically(exec, run);
    else
        run(exec);
}

std::uint64_t Updates(const QueryState& q, const Assignments& set) {
    RequireExec(q);
    return q.exec->ExecStatement(BuildUpdate(q, set, true)).affected_rows;
}

// Writes just the fields that are not zero, so a field cannot be set to zero this way. A key in
// obj narrows the query; with a zero key the query's own condition has to be enough, or
// BuildUpdate throws. Key, soft-delete and timestamp fields are not taken from the object.
std::uint64_t UpdateNonZero(const QueryState& q, const void* obj) {
    RequireExec(q);
    const RecordInfo& info = *q.info;
    QueryState u = q;
    if (const FieldInfo* pk = info.PrimaryField()) {
        Value v = pk->get(obj);
        if (!RecordInfo::IsZero(*pk, v)) AddWhere(u, EqCond(u.ctx, pk->column, std::move(v)), false);
    }
    Assignments set;
    for (std::size_t i : info.columns) {
        const FieldInfo& f = info.fields[i];
        if (f.primary_key || f.soft_delete || static_cast<int>(i) == info.created_at ||
            static_cast<int>(i) == info.updated_at)
            continue;
        Value v = f.get(obj);
        if (!RecordInfo::IsZero(f, v)) set.emplace_back(f.column, std::move(v));
    }
    // Nothing to write and no updated_at to touch; BuildUpdate would throw here for want of
    // columns.
    if (set.empty() && info.updated_at < 0) return 0;
    return q.exec->ExecStatement(BuildUpdate(u, set, true)).affected_rows;
}

// Inserts an object with a zero key, and otherwise updates its row with all fields, zero ones
// included. If no row was affected and none exists under that key and the query's conditions, the
// object is inserted with the key it has.
void Save(const QueryState& q, void* obj) {
    RequireExec(q);
    const RecordInfo& info = *q.info;
    const FieldInfo& pk = PrimaryOf(info, "Save");
    Value key = pk.get(obj);
    if (RecordInfo::IsZero(pk, key)) {
        Create(*q.exec, info, {obj}, false);
        return;
    }
    SetTimestamps(info, obj, Now(), false);
    Assignments set;
    for (std::size_t i : info.columns) {
        const FieldInfo& f = info.fields[i];
        // The soft-delete column is left out, so saving neither deletes a row nor brings it back.
        if (f.primary_key || f.soft_delete) continue;
        Value v = f.get(obj);
        // A zero creation time means the record was not read first: keep the stored one.
        if (static_cast<int>(i) == info.created_at && RecordInfo::IsZero(f, v)) continue;
        set.emplace_back(f.column, std::move(v));
    }
    QueryState u = q;
    AddWhere(u, EqCond(u.ctx, pk.column, key), false);
    // Passes false because SetTimestamps has already put the time into the object, and set carries
    // it from there.
    const auto affected = q.exec->ExecStatement(BuildUpdate(u, set, false)).affected_rows;
    if (affected > 0) return;
    // MySQL reports changed rows only: tell "unchanged" from "missing" before inserting.
    QueryState e = u;
    // Counts soft-deleted rows too: the update skips them, but their key is taken and an insert
    // would collide with it.
    e.unscoped = true;
    if (Count(e) == 0) Create(*q.exec, info, {obj}, false);
}

// by_key may be null, and then the query's conditions alone choose the rows. An object with a zero
// key adds no condition either, so without any other BuildDelete throws instead of emptying the
// table.
std::uint64_t Delete(const QueryState& q, const void* by_key) {
    RequireExec(q);
    QueryState d = q;
    if (by_key) {
        const FieldInfo& pk = PrimaryOf(*q.info, "Delete");
        Value v = pk.get(by_key);
        if (!RecordInfo::IsZero(pk, v)) AddWhere(d, EqCond(d.ctx, pk.column, std::move(v)), false);
    }
    return q.exec->ExecStatement(BuildDelete(d, Now())).affected_rows;
}

}  // namespace detail
}  // namespace sql
