/*
 * Turns declared fields, relations and embedded records into the finished metadata that SQL and
 * JSON code can look up. MakeField and EmbedInto fill a RecordInfo, the chained FieldRef,
 * RelationRef and EmbedRef setters adjust its entries in place, and Finish then derives the
 * columns, keys, select lists and JSON slots from them. Setters must therefore run before Finish,
 * and an embedded record must be finished before the record that embeds it, because its derived
 * flags and JSON slots are copied outward. Separate helpers convert integer and string lists to
 * and from JSON text.
 */
#include "platform/sql/record.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/sql/naming.h"
#include "platform/text/text.h"

namespace sql {

namespace {

// A declared key or column of exactly "-" becomes empty; Finish gives no JSON slot to a field or
// relation whose key is empty.
std::string DashToEmpty(std::string s) { return s == "-" ? std::string() : s; }

// An empty vector gives "[]", which RecordInfo::IsZero counts as zero for a Json field.
template <class E>
std::string EncodeListImpl(const std::vector<E>& v) {
    return nlohmann::json(v).dump();
}

// Empty text and JSON null both decode to an empty list. Anything else must be an array whose
// elements all fit E; otherwise Error is thrown, and out may already hold the elements before the
// bad one.
template <class E>
void DecodeListImpl(std::string_view text, std::vector<E>& out) {
    out.clear();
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
            // The parser stores non-negative integers as unsigned; the second test also admits a
            // signed value that is not negative. Thus 7 passes, while -1 and 7.0 throw.
            if (!e.is_number_unsigned() && !(e.is_number_integer() && e.get<std::int64_t>() >= 0))
                throw Error("malformed JSON list: element is not an unsigned integer");
            out.push_back(e.get<std::uint64_t>());
        } else {
            // is_number_integer is also true for unsigned values, so those above INT64_MAX are
            // refused here; get<std::int64_t> would otherwise wrap 9223372036854775808 to a
            // negative number.
            if (!e.is_number_integer() || (e.is_number_unsigned() && e.get<std::uint64_t>() > INT64_MAX))
                throw Error("malformed JSON list: element is not an integer");
            out.push_back(e.get<std::int64_t>());
        }
    }
}

// Names follow the order of info.columns, so the n-th selected column belongs to field columns[n].
std::string SelectList(const RecordInfo& info, Dialect d) {
    std::string out;
    for (std::size_t i : info.columns) {
        if (!out.empty()) out.push_back(',');
        AppendIdent(out, d, info.fields[i].column);
    }
    return out;
}

}  // namespace

namespace detail {

std::string EncodeList(const std::vector<std::uint64_t>& v) { return EncodeListImpl(v); }
std::string EncodeList(const std::vector<std::int64_t>& v) { return EncodeListImpl(v); }
std::string EncodeList(const std::vector<std::string>& v) { return EncodeListImpl(v); }
void DecodeList(std::string_view t, std::vector<std::uint64_t>& o) { DecodeListImpl(t, o); }
void DecodeList(std::string_view t, std::vector<std::int64_t>& o) { DecodeListImpl(t, o); }
void DecodeList(std::string_view t, std::vector<std::string>& o) { DecodeListImpl(t, o); }

void DescribeError(const std::string& what) { throw Error("record description: " + what); }

// Column, JSON key and form key all start from the declared name, and the setters may override
// them. The name is moved last because the lines above still read it.
FieldInfo MakeField(std::string name, Kind kind, int bits, bool optional) {
    if (name.empty()) DescribeError("field without a name");
    FieldInfo f;
    f.column = SnakeCase(name);
    f.json = name;
    f.form = name;
    f.name = std::move(name);
    f.kind = kind;
    f.bits = bits;
    f.optional = optional;
    return f;
}

// Copies the fields and relations of inner into outer, wrapping each accessor so that it first
// maps the outer object to the embedded one with locate. Only a pointer to inner is kept, so inner
// must outlive outer.
void EmbedInto(RecordInfo& outer, const RecordInfo& inner, std::string name, std::function<void*(void*)> locate,
               bool flatten) {
    for (const FieldInfo& src : inner.fields) {
        FieldInfo f = src;
        f.get = [g = src.get, locate](const void* o) { return g(locate(const_cast<void*>(o))); };
        f.set = [s = src.set, locate](void* o, Value&& v) { s(locate(o), std::move(v)); };
        // length is optional: it is wrapped only when set, so that an empty one stays empty and
        // can still be tested for.
        if (src.length) f.length = [l = src.length, locate](const void* o) { return l(locate(const_cast<void*>(o))); };
        outer.fields.push_back(std::move(f));
    }
    for (const RelationInfo& src : inner.relations) {
        RelationInfo r = src;
        auto mut = [locate](void* o) { return locate(o); };
        auto con = [locate](const void* o) -> const void* { return locate(const_cast<void*>(o)); };
        r.reset = [f = src.reset, mut](void* o) { f(mut(o)); };
        r.clear = [f = src.clear, mut](void* o) { f(mut(o)); };
        r.emplace = [f = src.emplace, mut](void* o) { return f(mut(o)); };
        r.present = [f = src.present, con](const void* o) { return f(con(o)); };
        r.size = [f = src.size, con](const void* o) { return f(con(o)); };
        r.at = [f = src.at, con](const void* o, std::size_t i) { return f(con(o), i); };
        r.push_copy = [f = src.push_copy, mut](void* o, const void* item) { f(mut(o), item); };
        outer.relations.push_back(std::move(r));
    }
    EmbedInfo e;
    // A flattened embed has no key of its own; its slots are lifted into the outer record by
    // Finish. The key is copied before name is moved away.
    e.json = flatten ? std::string() : name;
    e.name = std::move(name);
    e.flatten = flatten;
    e.info = &inner;
    e.locate = std::move(locate);
    outer.embeds.push_back(std::move(e));
    // Only the embed itself becomes a member. The copied fields and relations are not listed, so
    // their JSON keys come solely through the embed.
    outer.members.push_back({Member::Embed, outer.embeds.size() - 1});
}

// Run this once per record, after all declarations: columns, primary and json are appended to
// without being cleared first.
void Finish(RecordInfo& info) {
    if (!info.record_name.empty()) {
        info.snake = SnakeCase(info.record_name);
        info.plural = Pluralize(info.snake);
    }
    std::set<std::string> seen;
    for (std::size_t i = 0; i < info.fields.size(); ++i) {
        FieldInfo& f = info.fields[i];
        // Done before the primary list is gathered below, so an auto-increment column is always
        // part of it.
        if (f.auto_increment) f.primary_key = true;
        if (!f.stored()) continue;
        // Names are compared in lower case, so "Name" and "name" clash. Fields copied from an
        // embedded record take part as well.
        if (!seen.insert(text::AsciiLower(f.column)).second) DescribeError("column \"" + f.column + "\" declared twice");
        info.columns.push_back(i);
        if (f.primary_key) info.primary.push_back(i);
        if (f.soft_delete) {
            if (f.kind != Kind::Time || !f.optional) DescribeError("soft-delete field must be std::optional<Time>");
            info.soft_delete = static_cast<int>(i);
        }
        if (f.kind == Kind::Time && !f.optional) {
            // An explicit flag takes the role even if an earlier field holds it; the name
            // CreatedAt only counts while the role is free. UpdatedAt below works the same way.
            // Optional times never reach this point.
            if (f.auto_create_time || (info.created_at < 0 && f.name == "CreatedAt")) {
                f.auto_create_time = true;
                info.created_at = static_cast<int>(i);
            }
            if (f.auto_update_time || (info.updated_at < 0 && f.name == "UpdatedAt")) {
                f.auto_update_time = true;
                info.updated_at = static_cast<int>(i);
            }
        }
    }
    // Without a declared key, the first stored field named exactly "ID" becomes the primary key.
    // If there is none, primary stays empty and OrderKey falls back to the first column.
    if (info.primary.empty()) {
        for (std::size_t i : info.columns)
            if (info.fields[i].name == "ID") {
                info.fields[i].primary_key = true;
                info.primary.push_back(i);
                break;
            }
    }
    // Both dialects are prepared now, since the record description is not tied to one connection.
    if (!info.columns.empty()) {
        info.select_list[static_cast<int>(Dialect::MySQL)] = SelectList(info, Dialect::MySQL);
        info.select_list[static_cast<int>(Dialect::Postgres)] = SelectList(info, Dialect::Postgres);
    }

    // JSON keys: a key of the record itself hides the same key of an embedded record (the shallower wins).
    std::vector<JsonSlot> all;
    for (const Member& m : info.members) {
        if (m.type == Member::Field) {
            const FieldInfo& f = info.fields[m.index];
            if (!f.json.empty()) all.push_back({f.json, text::AsciiLower(f.json), nullptr, m, {}, 0});
        } else if (m.type == Member::Relation) {
            const RelationInfo& r = info.relations[m.index];
            if (!r.json.empty()) all.push_back({r.json, text::AsciiLower(r.json), nullptr, m, {}, 0});
        } else {
            const EmbedInfo& e = info.embeds[m.index];
            if (e.flatten) {
                for (const JsonSlot& s : e.info->json) {
                    JsonSlot c = s;
                    // A null owner means the slot belongs to the record being finished. Lifting
                    // fills it in once and keeps it afterwards, because the member index refers to
                    // the owner's own lists. If A flattens B and B flattens C, a slot of C reaches
                    // A with owner C, depth 2 and a locate that goes from A to B, then to C.
                    c.owner = s.owner ? s.owner : e.info;
                    c.depth = s.depth + 1;
                    if (s.locate)
                        c.locate = [outer = e.locate, inner = s.locate](void* o) { return inner(outer(o)); };
                    else
                        c.locate = e.locate;
                    all.push_back(std::move(c));
                }
            } else if (!e.json.empty()) {
                all.push_back({e.json, text::AsciiLower(e.json), nullptr, m, {}, 0});
            }
        }
    }
    // First find the smallest depth of each key, then keep one slot at that depth. With "id" at
    // depth 0 and an embedded "id" at depth 1, the embedded one is dropped; at equal depth the
    // first in member order wins.
    std::map<std::string, int> best;
    for (const auto& s : all) {
        auto it = best.find(s.key);
        if (it == best.end() || s.depth < it->second) best[s.key] = s.depth;
    }
    std::set<std::string> taken;
    for (auto& s : all) {
        if (s.depth != best[s.key] || !taken.insert(s.key).second) continue;
        info.json.push_back(std::move(s));
    }
}

}  // namespace detail

// An explicit table name is returned as it is, without prefix or plural. Otherwise prefix "x_" and
// snake "user" give "x_user" under singular naming.
std::string RecordInfo::TableName(const Naming& naming) const {
    if (!table.empty()) return table;
    if (snake.empty()) throw Error("record has no table");
    return naming.table_prefix + (naming.singular ? snake : plural);
}

// Matches stored columns only, with exact case, and returns null when nothing fits. The pointer
// leads into fields, so it lasts only while that vector is unchanged.
const FieldInfo* RecordInfo::ColumnField(std::string_view column) const {
    for (std::size_t i : columns)
        if (fields[i].column == column) return &fields[i];
    return nullptr;
}

// Unlike ColumnField, this also finds fields that are not stored; if an embedded field repeats a
// name, the earlier entry wins.
const FieldInfo* RecordInfo::DeclaredField(std::string_view name) const {
    for (const auto& f : fields)
        if (f.name == name) return &f;
    return nullptr;
}

const RelationInfo* RecordInfo::FindRelation(std::string_view name) const {
    for (const auto& r : relations)
        if (r.name == name) return &r;
    return nullptr;
}

// Only the first column of a composite primary key is used; null means the record has no stored
// columns.
const FieldInfo* RecordInfo::OrderKey() const {
    if (!primary.empty()) return &fields[primary[0]];
    return columns.empty() ? nullptr : &fields[columns[0]];
}

// An optional field is zero only when it holds no value, so an optional 0 or "" counts as set.
// Other fields compare by type.
bool RecordInfo::IsZero(const FieldInfo& f, const Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return true;
    if (f.optional) return false;
    return std::visit(
        [&](const auto& x) -> bool {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::monostate>)
                return true;
            else if constexpr (std::is_same_v<X, bool>)
                return !x;
            else if constexpr (std::is_same_v<X, std::int64_t> || std::is_same_v<X, std::uint64_t>)
                return x == 0;
            else if constexpr (std::is_same_v<X, double>)
                return x == 0.0;
            else if constexpr (std::is_same_v<X, std::string>) {
                // Json fields travel as text, so the empty forms of lists and objects count as
                // zero too.
                if (f.kind == Kind::Json) return x.empty() || x == "[]" || x == "null" || x == "{}";
                return x.empty();
            } else if constexpr (std::is_same_v<X, Bytes>)
                return x.data.empty();
            else
                return x.time_since_epoch().count() == 0;
        },
        v);
}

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
// Copy first, then move: the reverse order would leave the MySQL type with a moved-from string.
FieldRef& FieldRef::Type(std::string both) {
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
FieldRef& FieldRef::AutoIncrement() {
    f().auto_increment = true;
    f().primary_key = true;
    return *this;
}
FieldRef& FieldRef::NotNull() {
    f().not_null = true;
    return *this;
}
// The type is checked later: Finish throws unless the field is an optional Time.
FieldRef& FieldRef::SoftDelete() {
    f().soft_delete = true;
    return *this;
}
// Finish honours this flag only on a Time field that is not optional; the same holds for
// AutoUpdateTime.
FieldRef& FieldRef::AutoCreateTime() {
    f().auto_create_time = true;
    return *this;
}
FieldRef& FieldRef::AutoUpdateTime() {
    f().auto_update_time = true;
    return *this;
}

// The relation is reached by index each time, so the reference survives growth of the relations
// vector.
RelationRef& RelationRef::Json(std::string key) {
    info_->relations[index_].json = DashToEmpty(std::move(key));
    return *this;
}

// Finish reads this key only for an embed that is not flattened; "-" then leaves the embed out of
// the JSON slots.
EmbedRef& EmbedRef::Json(std::string key) {
    auto& e = info_->embeds[index_];
    e.json = DashToEmpty(std::move(key));
    return *this;
}

}  // namespace sql
