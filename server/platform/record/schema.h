#pragma once
// Record descriptions. A record type declares itself once, in a static Describe(record::Schema<T>&): its naming
// policy, then one line per field built from a member pointer, naming only what the policy does not derive.
// That description drives SQL reads and writes, migration, JSON, form binding and the validation walk.
//
//   struct User : DoModel {
//       std::string Username;
//       std::string NickName;
//       std::int64_t Enable = 0;
//       std::optional<std::string> Phone;
//       static void Describe(record::Schema<User>& s) {
//           s.Name("User").Keys(record::KeyStyle::LowerCamel);  // table "users"; JSON and form keys lower camel
//           s.Base<DoModel>();
//           s.Field("Username", &User::Username).Json("userName").UniqueIndex().Comment("login name");
//           s.Field("NickName", &User::NickName).Default("system user");  // column nick_name, key nickName
//           s.Field("Enable", &User::Enable).Default(1);
//           s.Field("Phone", &User::Phone);
//       }
//   };
//
// The declared name is written once, beside its member pointer (C++ cannot name a member from its pointer). Keys
// derive from it by the record's policy (default: column = snake case, JSON key and form key = the declared name);
// "-" as a column, JSON key or form key means: not stored, not serialised, not bound.
//
// The description is checked when it is built (Info<T>() the first time): conventions (primary key, soft delete,
// creation and update times) and every relation's columns, so a bad declaration fails at start-up.
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/record/info.h"
#include "platform/record/traits.h"

namespace record {

namespace detail {
template <class T>
const RecordInfo& Described();
}  // namespace detail

// Modifiers of one field; each returns the same reference so a field stays on one line.
class FieldRef {
public:
    FieldRef(RecordInfo& info, std::size_t index) : info_(&info), index_(index) {}
    FieldRef& Column(std::string column);  // "-": not stored
    FieldRef& Json(std::string key);       // "-": not serialised
    FieldRef& Form(std::string key);       // "-": not bound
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

namespace detail {

FieldInfo MakeField(std::string name, Kind kind, int bits, bool optional);
// The new field `f` of `info`, its keys derived by the record's policy.
FieldRef AddField(RecordInfo& info, FieldInfo f);
RelationInfo& AddRelation(RecordInfo& info, RelationInfo r);
// Copies the description of an embedded record into the embedding record, reaching it through `path`.
void EmbedInto(RecordInfo& outer, const RecordInfo& inner, std::string name, Path path, bool flatten);
// Fails unless no member is declared yet: the naming policy comes first.
void PolicyFirst(const RecordInfo& info);
void Finish(RecordInfo& info);
// Checks the relations of a built description against their targets; returns `info`.
const RecordInfo& CheckRelations(const RecordInfo& info);
[[noreturn]] void DescribeError(const std::string& what);

// The path to the part of a T that `part` selects (called with T& and with const T&).
template <class T, class Part>
Path PathOf(Part part) {
    return Path([part](void* o) -> void* { return &part(*static_cast<T*>(o)); },
                [part](const void* o) -> const void* { return &part(*static_cast<const T*>(o)); });
}

}  // namespace detail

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

    // The naming policy, declared before the first member: JSON and form keys, each alone, and column names.
    Schema& Keys(KeyStyle json_and_form) { return JsonKeys(json_and_form).FormKeys(json_and_form); }
    Schema& JsonKeys(KeyStyle style) { return Policy(&KeyPolicy::json, style); }
    Schema& FormKeys(KeyStyle style) { return Policy(&KeyPolicy::form, style); }
    Schema& Columns(KeyStyle style) { return Policy(&KeyPolicy::column, style); }

    template <class M>
    FieldRef Field(std::string name, M T::*member) {
        using Tr = detail::Traits<M>;
        FieldInfo f = detail::MakeField(std::move(name), Tr::kind, Tr::bits, detail::IsOptional<M>());
        f.get = [member](const void* o) { return Tr::Get(static_cast<const T*>(o)->*member); };
        f.set = [member](void* o, Value&& v) { Tr::Set(static_cast<T*>(o)->*member, std::move(v)); };
        if constexpr (requires(const M& m) { Tr::Length(m); })
            f.length = [member](const void* o) { return Tr::Length(static_cast<const T*>(o)->*member); };
        return detail::AddField(info_, std::move(f));
    }

    // A member of any type kept as JSON text: `encode` writes its JSON text, `decode` reads it back (throwing
    // on malformed text).
    template <class M>
    FieldRef Custom(std::string name, M T::*member, std::string (*encode)(const M&), M (*decode)(std::string_view)) {
        FieldInfo f = detail::MakeField(std::move(name), Kind::Json, 0, false);
        f.get = [member, encode](const void* o) { return Value(encode(static_cast<const T*>(o)->*member)); };
        f.set = [member, decode](void* o, Value&& v) {
            auto p = std::get_if<std::string>(&v);
            static_cast<T*>(o)->*member = p ? decode(*p) : M{};
        };
        return detail::AddField(info_, std::move(f));
    }

    // A base class described by its own Describe (DoModel): its fields come first where this call stands, and
    // its JSON keys appear at this record's level. Its keys follow its own policy.
    template <class B>
    Schema& Base() {
        static_assert(std::is_base_of_v<B, T>);
        const RecordInfo& base = detail::Described<B>();
        detail::EmbedInto(info_, base, base.record_name,
                          detail::PathOf<T>([](auto& t) -> auto& { return AsBase<B>(t); }), true);
        return *this;
    }

    // A member record whose columns are stored inline in this record's table; in JSON it is an object under
    // the key the policy derives from `name` unless Json() says otherwise.
    template <class E>
    EmbedRef Embed(std::string name, E T::*member) {
        detail::EmbedInto(info_, detail::Described<E>(), std::move(name),
                          detail::PathOf<T>([member](auto& t) -> auto& { return t.*member; }), false);
        return EmbedRef(info_, info_.embeds.size() - 1);
    }

    // `member` holds the record whose `references` column (default: its primary key) equals this record's
    // `foreign_key` column.
    template <class L>
    RelationRef BelongsTo(std::string name, L T::*member, std::string foreign_key, std::string references = {}) {
        return Keyed(RelationKind::BelongsTo, std::move(name), member, std::move(foreign_key), std::move(references));
    }
    // `member` lists the records whose `foreign_key` column equals this record's `references` (default: its
    // primary key).
    template <class L>
    RelationRef HasMany(std::string name, L T::*member, std::string foreign_key, std::string references = {}) {
        return Keyed(RelationKind::HasMany, std::move(name), member, std::move(foreign_key), std::move(references));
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
        return Last();
    }
    // Records carried in JSON only (a tree's children): never stored or loaded.
    template <class L>
    RelationRef Nested(std::string name, L T::*member) {
        NewRelation(RelationKind::Nested, std::move(name), member);
        return Last();
    }

private:
    template <class B>
    static B& AsBase(T& t) {
        return t;
    }
    template <class B>
    static const B& AsBase(const T& t) {
        return t;
    }

    Schema& Policy(KeyStyle KeyPolicy::*which, KeyStyle style) {
        detail::PolicyFirst(info_);
        info_.keys.*which = style;
        return *this;
    }

    RelationRef Last() { return RelationRef(info_, info_.relations.size() - 1); }

    template <class L>
    RelationRef Keyed(RelationKind kind, std::string name, L T::*member, std::string foreign_key,
                      std::string references) {
        auto& r = NewRelation(kind, std::move(name), member);
        r.foreign_key = std::move(foreign_key);
        r.references = std::move(references);
        return Last();
    }

    template <class L>
    RelationInfo& NewRelation(RelationKind kind, std::string name, L T::*member) {
        using RT = detail::RelTraits<L>;
        using R = typename RT::Target;
        RelationInfo r;
        r.kind = kind;
        r.name = std::move(name);
        r.target = &detail::Described<R>;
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
        r.at_mut = [m](void* o, std::size_t i) { return RT::At(m(o), i); };
        r.push_copy = [m](void* o, const void* item) { RT::Push(m(o), *static_cast<const R*>(item)); };
        return detail::AddRelation(info_, std::move(r));
    }

    RecordInfo& info_;
};

namespace detail {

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

// The description of T with its own checks done, its relations not yet checked against their targets (which
// may refer back to T). Built on first use (thread-safe) and kept for the life of the process.
template <class T>
const RecordInfo& Described() {
    static const RecordInfo info = Build<T>();
    return info;
}

}  // namespace detail

// The description of T, built and checked on first use; throws Error for a description that cannot stand (every
// use does, until the declaration is mended).
template <class T>
const RecordInfo& Info() {
    static const RecordInfo& info = detail::CheckRelations(detail::Described<T>());
    return info;
}

}  // namespace record
