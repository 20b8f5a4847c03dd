#pragma once
// Record descriptions. A record type declares itself once, in a static Describe(sql::Schema<T>&), with one line
// per field built from member pointers; that description drives SQL reads and writes, migration, JSON, form
// binding and the validation walk.
//
//   struct User : DoModel {
//       std::string Username;
//       std::string NickName;
//       std::int64_t Enable = 0;
//       std::optional<std::string> Phone;
//       static void Describe(sql::Schema<User>& s) {
//           s.Name("User");                                    // table "users" (prefix and plural per Database)
//           s.Base<DoModel>();
//           s.Field("Username", &User::Username).Json("userName").UniqueIndex().Comment("login name");
//           s.Field("NickName", &User::NickName).Json("nickName").Default("system user");
//           s.Field("Enable", &User::Enable).Json("enable").Default(1);
//           s.Field("Phone", &User::Phone).Json("phone");
//       }
//   };
//
// Defaults per field: column = snake case of the declared name, JSON key and form key = the declared name.
// "-" as column, JSON key or form key means: not stored, not serialised, not bound.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/sql/driver.h"

namespace sql {

// The C++ value kinds a column can hold. Json: a list or custom value stored as JSON text in a text column and
// written as the JSON value itself in answers.
enum class Kind { Bool, Int, Uint, Float, String, Bytes, Time, Json };

// Table naming of one database: prefix and plural unless singular.
struct Naming {
    std::string table_prefix;
    bool singular = false;
};

struct RecordInfo;
using InfoFn = const RecordInfo& (*)();

struct IndexRef {
    std::string name;  // empty: "idx_<table>_<column>"
    bool unique = false;
};

struct FieldInfo {
    std::string name;    // declared name (upper camel), used by validation
    std::string column;  // empty: not stored
    std::string json;    // empty: not serialised
    std::string form;    // empty: not bound from forms
    Kind kind = Kind::String;
    int bits = 64;                    // width of integer and floating C++ types
    bool optional = false;            // std::optional<...>: nullopt is NULL / null
    std::string type_mysql, type_pg;  // explicit column types; empty: derived from kind and size
    int size = 0;                     // string length or integer size hint
    std::optional<Value> default_value;
    std::string default_sql;
    std::string comment;
    bool primary_key = false;
    bool auto_increment = false;
    bool not_null = false;
    bool soft_delete = false;
    bool auto_create_time = false;
    bool auto_update_time = false;
    std::vector<IndexRef> indexes;

    // Accessors over the record object. `set` receives the canonical alternative of `kind` (int64 for Int,
    // uint64 for Uint, double, bool, string for String and Json, Bytes, Time) or monostate for NULL.
    std::function<Value(const void*)> get;
    std::function<void(void*, Value&&)> set;
    std::function<std::size_t(const void*)> length;  // list-like values only

    bool stored() const { return !column.empty(); }
    bool has_default() const { return default_value.has_value() || !default_sql.empty(); }
};

enum class RelationKind { BelongsTo, HasMany, ManyToMany, Nested };

struct RelationInfo {
    RelationKind kind = RelationKind::Nested;
    std::string name;  // declared name
    std::string json;  // empty: not serialised
    InfoFn target = nullptr;
    bool list = false;
    bool optional = false;  // std::optional<...>: absent is written as null
    // BelongsTo: foreign_key is the owner's column, references the target's (default: its primary key).
    // HasMany: foreign_key is the target's column, references the owner's (default: its primary key).
    // ManyToMany: join_own refers to the owner's `references`, join_other to the target's `target_ref`.
    std::string foreign_key, references;
    std::string join_table, join_own, join_other, target_ref;

    std::function<void(void*)> reset;                         // absent: nullopt, empty list, default record
    std::function<void(void*)> clear;                         // present and empty
    std::function<void*(void*)> emplace;                      // list: new default element; single: the member
    std::function<bool(const void*)> present;                 // false for nullopt
    std::function<std::size_t(const void*)> size;             // single: 1 when present
    std::function<const void*(const void*, std::size_t)> at;  // element i (single: the member)
    std::function<void(void*, const void*)> push_copy;        // list: appends a copy; single: assigns
};

struct EmbedInfo {
    std::string name;
    std::string json;  // empty: fields appear at the embedding level; otherwise a nested object
    bool flatten = true;
    const RecordInfo* info = nullptr;
    std::function<void*(void*)> locate;
};

struct Member {
    enum Type { Field, Embed, Relation } type;
    std::size_t index;  // into RecordInfo::fields, ::embeds or ::relations
};

// One JSON key of a record after embedded records are flattened (a shallower key hides a deeper one).
struct JsonSlot {
    std::string key;
    std::string folded;                 // lower case, for the case-insensitive match
    const RecordInfo* owner = nullptr;  // null: the record itself
    Member member{Member::Field, 0};
    std::function<void*(void*)> locate;  // empty: the object itself
    int depth = 0;
};

struct RecordInfo {
    std::string record_name;  // declared record name; the table name derives from it
    std::string table;        // the record's own table name; empty: derived
    std::string snake, plural;

    std::vector<FieldInfo> fields;  // embedded records' fields inline, in declaration order
    std::vector<Member> members;    // the record's direct members, in declaration order
    std::vector<EmbedInfo> embeds;
    std::vector<RelationInfo> relations;  // embedded records' relations included
    std::vector<JsonSlot> json;

    std::function<void*()> create;
    std::function<void(void*)> destroy;
    std::function<void(void*, const void*)> copy;

    // Derived by Finish.
    std::vector<std::size_t> columns;  // stored fields in order
    std::vector<std::size_t> primary;  // primary-key fields
    int soft_delete = -1, created_at = -1, updated_at = -1;
    std::array<std::string, 2> select_list;  // quoted column list per dialect

    std::string TableName(const Naming& naming) const;
    const FieldInfo* ColumnField(std::string_view column) const;
    const FieldInfo* DeclaredField(std::string_view name) const;
    const RelationInfo* FindRelation(std::string_view name) const;
    // The single primary-key field, or the first column for records without one (the order of "first").
    const FieldInfo* OrderKey() const;
    const FieldInfo* PrimaryField() const { return primary.size() == 1 ? &fields[primary[0]] : nullptr; }
    // The zero test used for defaults, "non-zero" updates and validation.
    static bool IsZero(const FieldInfo& f, const Value& v);
};

namespace detail {

void Finish(RecordInfo& info);
[[noreturn]] void DescribeError(const std::string& what);

// JSON-text codecs of the list types stored as JSON.
std::string EncodeList(const std::vector<std::uint64_t>& v);
std::string EncodeList(const std::vector<std::int64_t>& v);
std::string EncodeList(const std::vector<std::string>& v);
void DecodeList(std::string_view text, std::vector<std::uint64_t>& out);
void DecodeList(std::string_view text, std::vector<std::int64_t>& out);
void DecodeList(std::string_view text, std::vector<std::string>& out);

template <class M, class = void>
struct Traits;  // a member type without a specialisation here cannot be a field

template <>
struct Traits<bool> {
    static constexpr Kind kind = Kind::Bool;
    static constexpr int bits = 1;
    static Value Get(const bool& m) { return m; }
    static void Set(bool& m, Value&& v) {
        auto p = std::get_if<bool>(&v);
        m = p && *p;
    }
};

template <class I>
struct Traits<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static constexpr Kind kind = std::is_signed_v<I> ? Kind::Int : Kind::Uint;
    static constexpr int bits = static_cast<int>(sizeof(I) * 8);
    static Value Get(const I& m) {
        if constexpr (std::is_signed_v<I>)
            return static_cast<std::int64_t>(m);
        else
            return static_cast<std::uint64_t>(m);
    }
    static void Set(I& m, Value&& v) {
        if (auto p = std::get_if<std::int64_t>(&v))
            m = static_cast<I>(*p);
        else if (auto q = std::get_if<std::uint64_t>(&v))
            m = static_cast<I>(*q);
        else
            m = 0;
    }
};

template <class F>
struct Traits<F, std::enable_if_t<std::is_floating_point_v<F>>> {
    static constexpr Kind kind = Kind::Float;
    static constexpr int bits = static_cast<int>(sizeof(F) * 8);
    static Value Get(const F& m) { return static_cast<double>(m); }
    static void Set(F& m, Value&& v) {
        auto p = std::get_if<double>(&v);
        m = p ? static_cast<F>(*p) : F{};
    }
};

template <>
struct Traits<std::string> {
    static constexpr Kind kind = Kind::String;
    static constexpr int bits = 0;
    static Value Get(const std::string& m) { return m; }
    static void Set(std::string& m, Value&& v) {
        if (auto p = std::get_if<std::string>(&v))
            m = std::move(*p);
        else
            m.clear();
    }
};

template <>
struct Traits<Bytes> {
    static constexpr Kind kind = Kind::Bytes;
    static constexpr int bits = 0;
    static Value Get(const Bytes& m) { return m; }
    static void Set(Bytes& m, Value&& v) {
        if (auto p = std::get_if<Bytes>(&v))
            m = std::move(*p);
        else
            m.data.clear();
    }
};

template <>
struct Traits<Time> {
    static constexpr Kind kind = Kind::Time;
    static constexpr int bits = 0;
    static Value Get(const Time& m) { return m; }
    static void Set(Time& m, Value&& v) {
        auto p = std::get_if<Time>(&v);
        m = p ? *p : Time{};
    }
};

template <class E>
struct Traits<std::vector<E>, std::enable_if_t<std::is_same_v<E, std::uint64_t> || std::is_same_v<E, std::int64_t> ||
                                               std::is_same_v<E, std::string>>> {
    static constexpr Kind kind = Kind::Json;
    static constexpr int bits = 0;
    static Value Get(const std::vector<E>& m) { return EncodeList(m); }
    static void Set(std::vector<E>& m, Value&& v) {
        m.clear();
        if (auto p = std::get_if<std::string>(&v)) DecodeList(*p, m);
    }
    static std::size_t Length(const std::vector<E>& m) { return m.size(); }
};

template <class X>
struct Traits<std::optional<X>> {
    static constexpr Kind kind = Traits<X>::kind;
    static constexpr int bits = Traits<X>::bits;
    static constexpr bool optional = true;
    static Value Get(const std::optional<X>& m) { return m ? Traits<X>::Get(*m) : Value{}; }
    static void Set(std::optional<X>& m, Value&& v) {
        if (std::holds_alternative<std::monostate>(v)) {
            m.reset();
            return;
        }
        Traits<X>::Set(m.emplace(), std::move(v));
    }
};

template <class M>
constexpr bool IsOptional() {
    if constexpr (requires { Traits<M>::optional; })
        return Traits<M>::optional;
    else
        return false;
}

// How a relation member holds its target records.
template <class L>
struct RelTraits {  // a single record
    using Target = L;
    static constexpr bool list = false, optional = false;
    static void Reset(L& m) { m = L{}; }
    static void Clear(L& m) { m = L{}; }
    static void* Emplace(L& m) { return &m; }
    static bool Present(const L&) { return true; }
    static std::size_t Size(const L&) { return 1; }
    static const void* At(const L& m, std::size_t) { return &m; }
    static void Push(L& m, const L& r) { m = r; }
};
template <class R>
struct RelTraits<std::optional<R>> {
    using Target = R;
    static constexpr bool list = false, optional = true;
    static void Reset(std::optional<R>& m) { m.reset(); }
    static void Clear(std::optional<R>& m) { m.emplace(); }
    static void* Emplace(std::optional<R>& m) { return m ? &*m : &m.emplace(); }
    static bool Present(const std::optional<R>& m) { return m.has_value(); }
    static std::size_t Size(const std::optional<R>& m) { return m ? 1 : 0; }
    static const void* At(const std::optional<R>& m, std::size_t) { return &*m; }
    static void Push(std::optional<R>& m, const R& r) { m = r; }
};
template <class R>
struct RelTraits<std::vector<R>> {
    using Target = R;
    static constexpr bool list = true, optional = false;
    static void Reset(std::vector<R>& m) { m.clear(); }
    static void Clear(std::vector<R>& m) { m.clear(); }
    static void* Emplace(std::vector<R>& m) { return &m.emplace_back(); }
    static bool Present(const std::vector<R>&) { return true; }
    static std::size_t Size(const std::vector<R>& m) { return m.size(); }
    static const void* At(const std::vector<R>& m, std::size_t i) { return &m[i]; }
    static void Push(std::vector<R>& m, const R& r) { m.push_back(r); }
};
template <class R>
struct RelTraits<std::optional<std::vector<R>>> {
    using Target = R;
    static constexpr bool list = true, optional = true;
    static void Reset(std::optional<std::vector<R>>& m) { m.reset(); }
    static void Clear(std::optional<std::vector<R>>& m) { m.emplace(); }
    static void* Emplace(std::optional<std::vector<R>>& m) {
        if (!m) m.emplace();
        return &m->emplace_back();
    }
    static bool Present(const std::optional<std::vector<R>>& m) { return m.has_value(); }
    static std::size_t Size(const std::optional<std::vector<R>>& m) { return m ? m->size() : 0; }
    static const void* At(const std::optional<std::vector<R>>& m, std::size_t i) { return &(*m)[i]; }
    static void Push(std::optional<std::vector<R>>& m, const R& r) {
        if (!m) m.emplace();
        m->push_back(r);
    }
};

// Copies the description of an embedded record E into the embedding record, reaching E through `locate`.
void EmbedInto(RecordInfo& outer, const RecordInfo& inner, std::string name, std::function<void*(void*)> locate,
               bool flatten);

}  // namespace detail

template <class T>
const RecordInfo& Info();

// Modifiers of one field; each returns the same reference so a field stays on one line.
class FieldRef {
public:
    FieldRef(RecordInfo& info, std::size_t index) : info_(&info), index_(index) {}
    FieldRef& Column(std::string column);
    FieldRef& Json(std::string key);  // "-": not serialised
    FieldRef& Form(std::string key);  // "-": not bound
    FieldRef& Type(std::string both);
    FieldRef& Type(std::string mysql, std::string postgres);
    FieldRef& Size(int size);
    FieldRef& Default(Value value);
    FieldRef& Default(const char* text) { return Default(Value(std::string(text))); }
    FieldRef& Default(int value) { return Default(Value(static_cast<std::int64_t>(value))); }
    FieldRef& Default(bool value) { return Default(Value(value)); }
    FieldRef& DefaultSql(std::string expression);
    FieldRef& Comment(std::string text);
    FieldRef& Index(std::string name = {});
    FieldRef& UniqueIndex(std::string name = {});
    FieldRef& PrimaryKey();
    FieldRef& AutoIncrement();
    FieldRef& NotNull();
    FieldRef& SoftDelete();
    FieldRef& AutoCreateTime();
    FieldRef& AutoUpdateTime();

private:
    FieldInfo& f() { return info_->fields[index_]; }
    RecordInfo* info_;
    std::size_t index_;
};

class RelationRef {
public:
    RelationRef(RecordInfo& info, std::size_t index) : info_(&info), index_(index) {}
    RelationRef& Json(std::string key);  // "-": not serialised

private:
    RecordInfo* info_;
    std::size_t index_;
};

class EmbedRef {
public:
    EmbedRef(RecordInfo& info, std::size_t index) : info_(&info), index_(index) {}
    // The embedded record's fields are written as an object under `key` ("-": not serialised).
    EmbedRef& Json(std::string key);

private:
    RecordInfo* info_;
    std::size_t index_;
};

template <class T>
class Schema {
public:
    explicit Schema(RecordInfo& info) : info_(info) {}

    // The record's name; the table is its snake case, plural unless the database is singular, with prefix.
    Schema& Name(std::string record_name) {
        info_.record_name = std::move(record_name);
        return *this;
    }
    // A fixed table name, used as is.
    Schema& Table(std::string table) {
        info_.table = std::move(table);
        return *this;
    }

    template <class M>
    FieldRef Field(std::string name, M T::*member) {
        using Tr = detail::Traits<M>;
        FieldInfo f = NewField(std::move(name), Tr::kind, Tr::bits, detail::IsOptional<M>());
        f.get = [member](const void* o) { return Tr::Get(static_cast<const T*>(o)->*member); };
        f.set = [member](void* o, Value&& v) { Tr::Set(static_cast<T*>(o)->*member, std::move(v)); };
        if constexpr (requires(const M& m) { Tr::Length(m); })
            f.length = [member](const void* o) { return Tr::Length(static_cast<const T*>(o)->*member); };
        return Add(std::move(f));
    }

    // A member of any type kept as JSON text: `encode` writes its JSON text, `decode` reads it back (throwing
    // on malformed text).
    template <class M>
    FieldRef Custom(std::string name, M T::*member, std::string (*encode)(const M&), M (*decode)(std::string_view)) {
        FieldInfo f = NewField(std::move(name), Kind::Json, 0, false);
        f.get = [member, encode](const void* o) { return Value(encode(static_cast<const T*>(o)->*member)); };
        f.set = [member, decode](void* o, Value&& v) {
            auto p = std::get_if<std::string>(&v);
            static_cast<T*>(o)->*member = p ? decode(*p) : M{};
        };
        return Add(std::move(f));
    }

    // A base class described by its own Describe (DoModel): its fields come first where this call stands, and
    // its JSON keys appear at this record's level.
    template <class B>
    Schema& Base() {
        static_assert(std::is_base_of_v<B, T>);
        detail::EmbedInto(
            info_, Info<B>(), Info<B>().record_name,
            [](void* o) -> void* { return static_cast<B*>(static_cast<T*>(o)); }, true);
        return *this;
    }

    // A member record whose columns are stored inline in this record's table; in JSON it is an object under
    // the declared name unless Json() says otherwise.
    template <class E>
    EmbedRef Embed(std::string name, E T::*member) {
        detail::EmbedInto(
            info_, Info<E>(), std::move(name), [member](void* o) -> void* { return &(static_cast<T*>(o)->*member); },
            false);
        return EmbedRef(info_, info_.embeds.size() - 1);
    }

    // `member` holds the record whose `references` column (default: its primary key) equals this record's
    // `foreign_key` column.
    template <class L>
    RelationRef BelongsTo(std::string name, L T::*member, std::string foreign_key, std::string references = {}) {
        auto& r = NewRelation(RelationKind::BelongsTo, std::move(name), member);
        r.foreign_key = std::move(foreign_key);
        r.references = std::move(references);
        return RelationRef(info_, info_.relations.size() - 1);
    }
    // `member` lists the records whose `foreign_key` column equals this record's `references` (default: its
    // primary key).
    template <class L>
    RelationRef HasMany(std::string name, L T::*member, std::string foreign_key, std::string references = {}) {
        auto& r = NewRelation(RelationKind::HasMany, std::move(name), member);
        r.foreign_key = std::move(foreign_key);
        r.references = std::move(references);
        return RelationRef(info_, info_.relations.size() - 1);
    }
    // `member` lists the records linked through `join_table`: join_own holds this record's `references`
    // (default: primary key), join_other the target's `target_ref` (default: its primary key).
    template <class L>
    RelationRef ManyToMany(std::string name, L T::*member, std::string join_table, std::string join_own,
                           std::string join_other, std::string references = {}, std::string target_ref = {}) {
        auto& r = NewRelation(RelationKind::ManyToMany, std::move(name), member);
        r.join_table = std::move(join_table);
        r.join_own = std::move(join_own);
        r.join_other = std::move(join_other);
        r.references = std::move(references);
        r.target_ref = std::move(target_ref);
        return RelationRef(info_, info_.relations.size() - 1);
    }
    // Records carried in JSON only (a tree's children): never stored or loaded.
    template <class L>
    RelationRef Nested(std::string name, L T::*member) {
        NewRelation(RelationKind::Nested, std::move(name), member);
        return RelationRef(info_, info_.relations.size() - 1);
    }

private:
    static FieldInfo NewField(std::string name, Kind kind, int bits, bool optional);

    FieldRef Add(FieldInfo f) {
        info_.fields.push_back(std::move(f));
        info_.members.push_back({Member::Field, info_.fields.size() - 1});
        return FieldRef(info_, info_.fields.size() - 1);
    }

    template <class L>
    RelationInfo& NewRelation(RelationKind kind, std::string name, L T::*member) {
        using RT = detail::RelTraits<L>;
        using R = typename RT::Target;
        RelationInfo r;
        r.kind = kind;
        r.json = name;
        r.name = std::move(name);
        r.target = &Info<R>;
        r.list = RT::list;
        r.optional = RT::optional;
        auto m = [member](void* o) -> L& { return static_cast<T*>(o)->*member; };
        auto c = [member](const void* o) -> const L& { return static_cast<const T*>(o)->*member; };
        r.reset = [m](void* o) { RT::Reset(m(o)); };
        r.clear = [m](void* o) { RT::Clear(m(o)); };
        r.emplace = [m](void* o) { return RT::Emplace(m(o)); };
        r.present = [c](const void* o) { return RT::Present(c(o)); };
        r.size = [c](const void* o) { return RT::Size(c(o)); };
        r.at = [c](const void* o, std::size_t i) { return RT::At(c(o), i); };
        r.push_copy = [m](void* o, const void* item) { RT::Push(m(o), *static_cast<const R*>(item)); };
        info_.relations.push_back(std::move(r));
        info_.members.push_back({Member::Relation, info_.relations.size() - 1});
        return info_.relations.back();
    }

    RecordInfo& info_;
};

namespace detail {
FieldInfo MakeField(std::string name, Kind kind, int bits, bool optional);

template <class T>
RecordInfo Build() {
    RecordInfo info;
    info.create = []() -> void* { return new T(); };
    info.destroy = [](void* p) { delete static_cast<T*>(p); };
    info.copy = [](void* dst, const void* src) { *static_cast<T*>(dst) = *static_cast<const T*>(src); };
    Schema<T> schema(info);
    T::Describe(schema);
    Finish(info);
    return info;
}
}  // namespace detail

template <class T>
FieldInfo Schema<T>::NewField(std::string name, Kind kind, int bits, bool optional) {
    return detail::MakeField(std::move(name), kind, bits, optional);
}

// The description of T, built on first use (thread-safe) and kept for the life of the process.
template <class T>
const RecordInfo& Info() {
    static const RecordInfo info = detail::Build<T>();
    return info;
}

}  // namespace sql
