#pragma once
// Record queries: db.Model<User>().Where("username = ?", name).First().
//
// Condition texts are code, not data: Where takes a string literal (or an explicit Cond::Raw) and every value
// goes in as a parameter. Column names given at run time (order, pluck, updates) must be columns of the record
// (and, for OrderAllowed, members of the caller's fixed list); they are quoted by the dialect's helper.
// Every read and count skips soft-deleted rows unless Unscoped().
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/record/schema.h"
#include "platform/sql/args.h"
#include "platform/sql/database.h"

namespace sql {

// A condition: SQL text with `?` placeholders and its arguments.
class Cond {
public:
    template <std::size_t N, class... A>
    Cond(const char (&text)[N], A&&... args)  // NOLINT: implicit from a literal on purpose
        : text_(text, N - 1), args_(detail::ToArgs(std::forward<A>(args)...)) {}
    // Text assembled by the caller (for example with Executor::Ident); it must not contain request data.
    static Cond Raw(std::string text, std::vector<Arg> args = {}) {
        Cond c;
        c.text_ = std::move(text);
        c.args_ = std::move(args);
        return c;
    }
    Cond& And(Cond other) { return Join(" AND ", std::move(other)); }
    Cond& Or(Cond other) { return Join(" OR ", std::move(other)); }

    const std::string& text() const { return text_; }
    const std::vector<Arg>& args() const { return args_; }

private:
    Cond() = default;
    Cond& Join(const char* op, Cond other);
    std::string text_;
    std::vector<Arg> args_;
};

enum class Dir { Asc, Desc };

// One column assignment of an update; the value converts like a statement argument.
struct Assign {
    template <class V>
    Assign(std::string c, V&& v) : column(std::move(c)), value(detail::ToValue(std::forward<V>(v))) {}
    std::string column;  // column name, or the declared field name
    Value value;
};
using Assignments = std::vector<Assign>;

namespace detail {

struct OrderTerm {
    std::string column;
    Dir dir = Dir::Asc;
};

struct QueryState {
    const record::RecordInfo* info = nullptr;
    Executor* exec = nullptr;  // null: statements can be built but not run
    Context ctx;
    std::string where;
    std::vector<Arg> args;
    std::vector<OrderTerm> order;
    std::int64_t limit = -1;
    std::int64_t offset = -1;
    bool unscoped = false;
    bool distinct = false;
    bool with_associations = true;
    std::vector<std::string> preload;
    std::vector<std::string> select;  // empty: every column
};

enum class Pick { All, First, Last, Take };

void AddWhere(QueryState& q, const Cond& c, bool or_);
void AddOrder(QueryState& q, std::string_view column, Dir dir);
void CheckColumn(const record::RecordInfo& info, std::string_view column);

Statement BuildSelect(const QueryState& q, Pick pick);
Statement BuildCount(const QueryState& q);
Statement BuildPluck(const QueryState& q, std::string_view column);
Statement BuildUpdate(const QueryState& q, const Assignments& set, bool touch_updated_at);
Statement BuildDelete(const QueryState& q, Time now);
// The INSERT for objects of one record (PostgreSQL: RETURNING the auto-increment key). Zero fields with a
// default are left out (or DEFAULT in a multi-row insert where another row has a value).
Statement BuildInsert(const Context& ctx, const record::RecordInfo& info, const std::vector<const void*>& objs);

// Runs the select and fills objects made by `emplace` (called once per row, before the row is read); then
// loads the preloaded relations. Returns the number of rows.
std::size_t Load(const QueryState& q, Pick pick, const std::function<void*()>& emplace,
                 const std::function<void*(std::size_t)>& at);
std::int64_t Count(const QueryState& q);
Rows PluckRows(const QueryState& q, std::string_view column);
Value CellValue(const Rows& rows, std::size_t row, std::size_t col, record::Kind kind, int bits, std::string_view what);
void ScanByName(const record::RecordInfo& info, const Rows& rows, std::size_t row, void* obj);

void Create(Executor& exec, const record::RecordInfo& info, const std::vector<void*>& objs, bool with_associations);
std::uint64_t Updates(const QueryState& q, const Assignments& set);
std::uint64_t UpdateNonZero(const QueryState& q, const void* obj);
void Save(const QueryState& q, void* obj);
std::uint64_t Delete(const QueryState& q, const void* by_key);

class RelationStrategy;  // what the relation's kind does (relations.h), chosen once per association

struct AssocState {
    const RelationStrategy* strategy = nullptr;
    Executor* exec = nullptr;
    const record::RecordInfo* owner = nullptr;
    const record::RelationInfo* rel = nullptr;
    std::vector<Value> owner_values;  // the owner's referenced columns, as the relation needs them
};
AssocState MakeAssoc(const QueryState& q, std::string_view name, const void* owner, const record::RecordInfo& target);
std::size_t AssocLoad(const AssocState& a, const std::function<void*()>& emplace);
std::int64_t AssocCount(const AssocState& a);
// Key lists hold the target's referenced values (ManyToMany: target_ref; HasMany: primary key).
void AssocAppend(const AssocState& a, const std::vector<Value>& keys);
void AssocReplace(const AssocState& a, const std::vector<Value>& keys);
void AssocDelete(const AssocState& a, const std::vector<Value>& keys);
void AssocClear(const AssocState& a);
Value AssocKeyOf(const AssocState& a, const void* item);

}  // namespace detail

// The related records of one owner, reached through a declared relation.
template <class R>
class Association {
public:
    explicit Association(detail::AssocState st) : st_(std::move(st)) {}

    std::vector<R> Find() const {
        std::vector<R> out;
        detail::AssocLoad(st_, [&]() -> void* { return &out.emplace_back(); });
        return out;
    }
    std::int64_t Count() const { return detail::AssocCount(st_); }

    // Links the given stored records (ManyToMany: adds join rows that are missing; HasMany: points their foreign
    // key at the owner; BelongsTo: points the owner at the first one). A record whose key is zero throws Error:
    // new children are written by creating the owner with them, or by creating them with the foreign key set.
    void Append(const std::vector<R>& items) const { detail::AssocAppend(st_, Keys(items)); }
    // Makes the given records the only linked ones.
    void Replace(const std::vector<R>& items) const { detail::AssocReplace(st_, Keys(items)); }
    // Unlinks the given records (join rows are deleted; has-many foreign keys set to NULL).
    void Delete(const std::vector<R>& items) const { detail::AssocDelete(st_, Keys(items)); }
    // Unlinks every record.
    void Clear() const { detail::AssocClear(st_); }

    // The same by key values of the targets, e.g. role ids.
    template <class K>
    void AppendKeys(const std::vector<K>& keys) const {
        detail::AssocAppend(st_, Values(keys));
    }
    template <class K>
    void ReplaceKeys(const std::vector<K>& keys) const {
        detail::AssocReplace(st_, Values(keys));
    }
    template <class K>
    void DeleteKeys(const std::vector<K>& keys) const {
        detail::AssocDelete(st_, Values(keys));
    }

private:
    std::vector<Value> Keys(const std::vector<R>& items) const {
        std::vector<Value> out;
        out.reserve(items.size());
        for (const R& r : items) out.push_back(detail::AssocKeyOf(st_, &r));
        return out;
    }
    template <class K>
    static std::vector<Value> Values(const std::vector<K>& keys) {
        std::vector<Value> out;
        out.reserve(keys.size());
        for (const K& k : keys) out.push_back(detail::ToValue(k));
        return out;
    }
    detail::AssocState st_;
};

template <class T>
class Query {
public:
    explicit Query(Executor& exec) {
        st_.info = &record::Info<T>();
        st_.exec = &exec;
        st_.ctx = exec.context();
    }
    // Builds statements only (tests of the generated SQL).
    explicit Query(const Context& ctx) {
        st_.info = &record::Info<T>();
        st_.ctx = ctx;
    }

    // Conditions are joined with AND; Or joins the next one with OR: Where(a).Where(b).Or(c) is (a AND b) OR c.
    template <std::size_t N, class... A>
    Query& Where(const char (&text)[N], A&&... args) {
        detail::AddWhere(st_, Cond(text, std::forward<A>(args)...), false);
        return *this;
    }
    Query& Where(const Cond& c) {
        detail::AddWhere(st_, c, false);
        return *this;
    }
    template <std::size_t N, class... A>
    Query& Or(const char (&text)[N], A&&... args) {
        detail::AddWhere(st_, Cond(text, std::forward<A>(args)...), true);
        return *this;
    }
    Query& Or(const Cond& c) {
        detail::AddWhere(st_, c, true);
        return *this;
    }

    // Orders by a column of the record; anything else throws InvalidColumn.
    Query& Order(std::string_view column, Dir dir = Dir::Asc) {
        detail::AddOrder(st_, column, dir);
        return *this;
    }
    // Orders by `requested` (from a request) only when it is one of `allowed`; otherwise throws InvalidColumn
    // with the text "invalid order column: <requested>". Nothing of the request reaches the SQL but the
    // matching entry of `allowed`.
    Query& OrderAllowed(std::string_view requested, std::initializer_list<std::string_view> allowed,
                        Dir dir = Dir::Asc) {
        for (std::string_view a : allowed)
            if (a == requested) return Order(a, dir);
        throw InvalidColumn("invalid order column: " + std::string(requested));
    }

    // Zero or less: no limit / no offset.
    Query& Limit(std::int64_t n) {
        st_.limit = n;
        return *this;
    }
    Query& Offset(std::int64_t n) {
        st_.offset = n;
        return *this;
    }
    // pageSize rows from row pageSize * (page - 1); pageSize 0 reads every row, page 0 or less the first page.
    Query& Page(std::int64_t page, std::int64_t page_size) {
        st_.limit = page_size;
        st_.offset = page_size * (page - 1);
        return *this;
    }
    // Includes soft-deleted rows; Delete() then removes rows physically.
    Query& Unscoped() {
        st_.unscoped = true;
        return *this;
    }
    // Loads a relation by declared name after the rows; "A.B" also loads B of the loaded A records.
    Query& Preload(std::string path) {
        st_.preload.push_back(std::move(path));
        return *this;
    }
    // Reads only these columns (others keep their defaults).
    Query& Select(std::initializer_list<std::string_view> columns) {
        for (auto c : columns) {
            detail::CheckColumn(*st_.info, c);
            st_.select.emplace_back(c);
        }
        return *this;
    }
    // SELECT DISTINCT (for Pluck of a column's distinct values, or Find with Select).
    Query& Distinct() {
        st_.distinct = true;
        return *this;
    }
    // Create writes the record only, not its has-many children or join rows.
    Query& OmitAssociations() {
        st_.with_associations = false;
        return *this;
    }

    std::int64_t Count() const { return detail::Count(st_); }

    // First by primary key (or first column); throws NotFound when no row matches.
    T First() const { return One(detail::Pick::First); }
    T Last() const { return One(detail::Pick::Last); }
    // Any one matching row.
    T Take() const { return One(detail::Pick::Take); }
    std::optional<T> TryFirst() const {
        std::optional<T> out;
        detail::Load(
            st_, detail::Pick::First, [&]() -> void* { return &out.emplace(); },
            [&](std::size_t) -> void* { return &*out; });
        return out;
    }
    std::vector<T> Find() const {
        std::vector<T> out;
        detail::Load(
            st_, detail::Pick::All, [&]() -> void* { return &out.emplace_back(); },
            [&](std::size_t i) -> void* { return &out[i]; });
        return out;
    }
    // One column of the matching rows, e.g. Pluck<std::uint64_t>("id").
    template <class V>
    std::vector<V> Pluck(std::string_view column) const {
        using Tr = record::detail::Traits<V>;
        Rows rows = detail::PluckRows(st_, column);
        std::vector<V> out(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            Tr::Set(out[i], detail::CellValue(rows, i, 0, Tr::kind, Tr::bits, column));
        return out;
    }

    // Inserts; sets the new primary key, zero CreatedAt/UpdatedAt and zero defaulted fields (to the default).
    // Has-many children and many-to-many links held by the record are written too.
    void Create(T& v) const { detail::Create(*st_.exec, *st_.info, {&v}, st_.with_associations); }
    // One multi-row insert (split when very large); an empty list throws Error("empty slice found").
    void Create(std::vector<T>& v) const {
        std::vector<void*> objs;
        objs.reserve(v.size());
        for (auto& e : v) objs.push_back(&e);
        detail::Create(*st_.exec, *st_.info, objs, st_.with_associations);
    }
    // Sets the given columns on the matching rows (and UpdatedAt); returns the affected rows.
    std::uint64_t Updates(const Assignments& set) const { return detail::Updates(st_, set); }
    template <class V>
    std::uint64_t Update(std::string column, V&& value) const {
        return detail::Updates(st_, {Assign(std::move(column), std::forward<V>(value))});
    }
    // Writes the non-zero fields of `v` (and UpdatedAt) to the rows matching the conditions and v's primary key.
    std::uint64_t UpdateNonZero(const T& v) const { return detail::UpdateNonZero(st_, &v); }
    // Writes every column of `v` by primary key; inserts when the key is zero or no such row exists.
    void Save(T& v) const { detail::Save(st_, &v); }
    // Deletes the matching rows: soft (sets DeletedAt) when the record has one, unless Unscoped().
    std::uint64_t Delete() const { return detail::Delete(st_, nullptr); }
    // Deletes the row of v's primary key (within the conditions, if any).
    std::uint64_t Delete(const T& v) const { return detail::Delete(st_, &v); }

    // The related records of `owner` through its relation declared as `relation`.
    template <class R>
    sql::Association<R> Association(std::string_view relation, const T& owner) const {
        return sql::Association<R>(detail::MakeAssoc(st_, relation, &owner, record::Info<R>()));
    }

    // The statements the calls above would run (for tests).
    Statement SelectStatement() const { return detail::BuildSelect(st_, detail::Pick::All); }
    Statement FirstStatement() const { return detail::BuildSelect(st_, detail::Pick::First); }
    Statement CountStatement() const { return detail::BuildCount(st_); }
    Statement UpdateStatement(const Assignments& set) const { return detail::BuildUpdate(st_, set, false); }
    Statement DeleteStatement() const { return detail::BuildDelete(st_, Time{}); }
    Statement InsertStatement(const T& v) const { return detail::BuildInsert(st_.ctx, *st_.info, {&v}); }

private:
    T One(detail::Pick pick) const {
        std::optional<T> out;
        detail::Load(
            st_, pick, [&]() -> void* { return &out.emplace(); }, [&](std::size_t) -> void* { return &*out; });
        if (!out) throw NotFound();
        return std::move(*out);
    }
    detail::QueryState st_;
};

template <class T>
Query<T> Executor::Model() {
    return Query<T>(*this);
}

template <class T, class... A>
std::vector<T> Executor::RawFind(std::string_view sql, A&&... args) {
    Rows rows = Raw(sql, std::forward<A>(args)...);
    std::vector<T> out(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) detail::ScanByName(record::Info<T>(), rows, i, &out[i]);
    return out;
}

}  // namespace sql
