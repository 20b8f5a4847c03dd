/*
 * Fills a RecordInfo while a record's Describe runs. Fields, relations and embeds each go into
 * their own list, and a matching entry in `members` keeps the order of declaration across the
 * three. Keys are derived at the moment a member is added, so the naming policy has to be set
 * before that; the modifiers then overwrite single entries, which they find by index. An embedded
 * record is copied in with its accessors wrapped to start from the outer object. List members are
 * also turned into JSON text and back here.
 */
#include "platform/record/schema.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace record {

namespace {

// Maps the "-" of the modifiers to the empty key, the same mark KeyName returns for
// KeyStyle::None, so both ways of leaving a key out look alike afterwards.
std::string DashToEmpty(std::string s) { return s == "-" ? std::string() : s; }

template <class E>
std::string EncodeListImpl(const std::vector<E>& v) {
    return nlohmann::json(v).dump();
}

// Replaces the content of `out`. Empty text and JSON null both mean an empty list; anything else
// that is not an array of E throws Error. If an element is refused, `out` keeps the ones decoded
// before it.
template <class E>
void DecodeListImpl(std::string_view text, std::vector<E>& out) {
    out.clear();
    // Must precede the parse, which rejects empty text as a syntax error.
    if (text.empty()) return;
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw Error(std::string("malformed JSON list: ") + e.what());
    }
    if (j.is_null()) return;
    if (!j.is_array()) throw Error("malformed JSON list: not an array");
    out.reserve(j.size());
    for (const auto& e : j) {
        if constexpr (std::is_same_v<E, std::string>) {
            if (!e.is_string()) throw Error("malformed JSON list: element is not a string");
            out.push_back(e.get<std::string>());
        } else if constexpr (std::is_same_v<E, std::uint64_t>) {
            // The parser stores 7 as unsigned, -7 as signed and 7.0 as floating point, so only the
            // first passes here.
            if (!e.is_number_unsigned() && !(e.is_number_integer() && e.get<std::int64_t>() >= 0))
                throw Error("malformed JSON list: element is not an unsigned integer");
            out.push_back(e.get<std::uint64_t>());
        } else {
            // is_number_integer() is also true for unsigned values, so 9223372036854775808, one
            // above INT64_MAX, needs its own test or it would come out negative.
            if (!e.is_number_integer() || (e.is_number_unsigned() && e.get<std::uint64_t>() > INT64_MAX))
                throw Error("malformed JSON list: element is not an integer");
            out.push_back(e.get<std::int64_t>());
        }
    }
}

// `fn` of an embedded record's object, called with the embedding record's object.
template <class R, class... A>
std::function<R(void*, A...)> Through(const Path& path, std::function<R(void*, A...)> fn) {
    // Path and function are captured by value, so the wrapper does not depend on the ones it was
    // made from. The forward keeps an rvalue argument, such as the Value given to a setter, an
    // rvalue.
    return [path, fn = std::move(fn)](void* o, A... a) { return fn(path(o), std::forward<A>(a)...); };
}
template <class R, class... A>
std::function<R(const void*, A...)> Through(const Path& path, std::function<R(const void*, A...)> fn) {
    return [path, fn = std::move(fn)](const void* o, A... a) { return fn(path(o), std::forward<A>(a)...); };
}

}  // namespace

// Joins two steps: this path runs first and `inner` starts from its result. An empty path counts
// as no step, so the other is returned without another layer of calls.
Path Path::Then(const Path& inner) const {
    if (empty()) return inner;
    if (inner.empty()) return *this;
    return Path([outer = *this, inner](void* o) { return inner(outer(o)); },
                [outer = *this, inner](const void* o) { return inner(outer(o)); });
}

namespace detail {

void DescribeError(const std::string& what) { throw Error("record description: " + what); }

// Leaves the column, JSON and form keys unset, because they depend on the record's policy, which
// AddField knows.
FieldInfo MakeField(std::string name, Kind kind, int bits, bool optional) {
    if (name.empty()) DescribeError("field without a name");
    FieldInfo f;
    f.name = std::move(name);
    f.kind = kind;
    f.bits = bits;
    f.optional = optional;
    return f;
}

FieldRef AddField(RecordInfo& info, FieldInfo f) {
    f.column = KeyName(info.keys.column, f.name);
    f.json = KeyName(info.keys.json, f.name);
    f.form = KeyName(info.keys.form, f.name);
    info.fields.push_back(std::move(f));
    info.members.push_back({Member::Field, info.fields.size() - 1});
    // Refers to the field by index, which stays right when later fields make the list grow and
    // move its elements.
    return FieldRef(info, info.fields.size() - 1);
}

// The caller fills in the foreign key or join columns through the returned reference, and must do
// so before another relation is added, which may move the elements.
RelationInfo& AddRelation(RecordInfo& info, RelationInfo r) {
    if (r.name.empty()) DescribeError("relation without a name");
    r.json = KeyName(info.keys.json, r.name);
    info.relations.push_back(std::move(r));
    info.members.push_back({Member::Relation, info.relations.size() - 1});
    return info.relations.back();
}

// A policy set later would not reach keys already derived: after Field("NickName"), a switch to
// lower camel would leave that field's JSON key as "NickName". Relations and embeds, bases
// included, count as members too.
void PolicyFirst(const RecordInfo& info) {
    if (!info.members.empty())
        DescribeError("record " + info.DisplayName() + ": the naming policy must come before the first member");
}

// The copied fields and relations keep the keys their own record's policy or modifiers gave them.
// They get no `members` entries of their own; a single Embed entry stands for them all. `inner` is
// kept by address and must outlive `outer`, which holds for the static descriptions that Described
// returns.
void EmbedInto(RecordInfo& outer, const RecordInfo& inner, std::string name, Path path, bool flatten) {
    for (const FieldInfo& src : inner.fields) {
        FieldInfo f = src;
        f.get = Through(path, src.get);
        f.set = Through(path, src.set);
        // Only types with a length set this function. Wrapping an empty one would make it look
        // present and then throw when called.
        if (src.length) f.length = Through(path, src.length);
        outer.fields.push_back(std::move(f));
    }
    for (const RelationInfo& src : inner.relations) {
        RelationInfo r = src;
        r.reset = Through(path, src.reset);
        r.clear = Through(path, src.clear);
        r.emplace = Through(path, src.emplace);
        r.present = Through(path, src.present);
        r.size = Through(path, src.size);
        r.at = Through(path, src.at);
        r.at_mut = Through(path, src.at_mut);
        r.push_copy = Through(path, src.push_copy);
        outer.relations.push_back(std::move(r));
    }
    EmbedInfo e;
    // A flattened base has no key of its own, as its keys appear at the outer record's level. The
    // key is derived before the next line moves `name` away.
    e.json = flatten ? std::string() : KeyName(outer.keys.json, name);
    e.name = std::move(name);
    e.flatten = flatten;
    e.info = &inner;
    e.path = std::move(path);
    outer.embeds.push_back(std::move(e));
    outer.members.push_back({Member::Embed, outer.embeds.size() - 1});
}

std::string EncodeList(const std::vector<std::uint64_t>& v) { return EncodeListImpl(v); }
std::string EncodeList(const std::vector<std::int64_t>& v) { return EncodeListImpl(v); }
std::string EncodeList(const std::vector<std::string>& v) { return EncodeListImpl(v); }
void DecodeList(std::string_view t, std::vector<std::uint64_t>& o) { DecodeListImpl(t, o); }
void DecodeList(std::string_view t, std::vector<std::int64_t>& o) { DecodeListImpl(t, o); }
void DecodeList(std::string_view t, std::vector<std::string>& o) { DecodeListImpl(t, o); }

}  // namespace detail

// Replaces the derived column outright; the given text does not pass through the naming policy.
FieldRef& FieldRef::Column(std::string column) {
    f().column = DashToEmpty(std::move(column));
    return *this;
}
FieldRef& FieldRef::Json(std::string key) {
    f().json = DashToEmpty(std::move(key));
    return *this;
}
FieldRef& FieldRef::Form(std::string key) {
    f().form = DashToEmpty(std::move(key));
    return *this;
}
FieldRef& FieldRef::Type(std::string both) {
    // Copies first and moves second, since both databases get the same text.
    f().type_mysql = both;
    f().type_pg = std::move(both);
    return *this;
}
FieldRef& FieldRef::Type(std::string mysql, std::string postgres) {
    f().type_mysql = std::move(mysql);
    f().type_pg = std::move(postgres);
    return *this;
}
FieldRef& FieldRef::Size(int size) {
    f().size = size;
    return *this;
}
FieldRef& FieldRef::Default(Value value) {
    f().default_value = std::move(value);
    return *this;
}
FieldRef& FieldRef::DefaultSql(std::string expression) {
    f().default_sql = std::move(expression);
    return *this;
}
FieldRef& FieldRef::Comment(std::string text) {
    f().comment = std::move(text);
    return *this;
}
// Appends, so a field can belong to several indexes; the flag beside the name marks a unique one.
FieldRef& FieldRef::Index(std::string name) {
    f().indexes.push_back({std::move(name), false});
    return *this;
}
FieldRef& FieldRef::UniqueIndex(std::string name) {
    f().indexes.push_back({std::move(name), true});
    return *this;
}
FieldRef& FieldRef::PrimaryKey() {
    f().primary_key = true;
    return *this;
}
// Also makes the field a primary key, so PrimaryKey() need not be called as well.
FieldRef& FieldRef::AutoIncrement() {
    f().auto_increment = true;
    f().primary_key = true;
    return *this;
}
FieldRef& FieldRef::NotNull() {
    f().not_null = true;
    return *this;
}
FieldRef& FieldRef::SoftDelete() {
    f().soft_delete = true;
    return *this;
}
FieldRef& FieldRef::AutoCreateTime() {
    f().auto_create_time = true;
    return *this;
}
FieldRef& FieldRef::AutoUpdateTime() {
    f().auto_update_time = true;
    return *this;
}

RelationRef& RelationRef::Json(std::string key) {
    info_->relations[index_].json = DashToEmpty(std::move(key));
    return *this;
}

// Changes only the key of the enclosing object; the keys of the fields inside it stay as they
// were.
EmbedRef& EmbedRef::Json(std::string key) {
    auto& e = info_->embeds[index_];
    e.json = DashToEmpty(std::move(key));
    return *this;
}

}  // namespace record
