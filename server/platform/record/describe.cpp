// Finishing a description: keys and conventions checked in one place, JSON keys after flattening, and the
// relations checked against their targets.
#include <map>
#include <set>

#include "platform/record/schema.h"
#include "platform/text/text.h"

namespace record {

namespace {

using detail::DescribeError;

std::string Where(const RecordInfo& info, const FieldInfo& f) { return "field " + info.DisplayName() + "." + f.name; }

// The roles a field can take in a record, each held by at most one field, declared or by convention.
struct Role {
    const char* what;
    bool FieldInfo::*flag;
    // A role without a slot may be held by several fields, which is how a composite primary key is
    // declared.
    int RecordInfo::*slot;           // where the record keeps the field's index; null: primary keys
    std::string_view convention;     // the declared name that takes the role when no field declares it
    bool (*fits)(const FieldInfo&);  // the field types the role accepts
    const char* type_text;
};

// The time roles differ in optionality: a soft-delete field needs NULL to say "not deleted", while
// creation and update times take a plain Time.
bool NonOptionalTime(const FieldInfo& f) { return f.kind == Kind::Time && !f.optional; }
bool OptionalTime(const FieldInfo& f) { return f.kind == Kind::Time && f.optional; }
bool Integer(const FieldInfo& f) { return f.kind == Kind::Int || f.kind == Kind::Uint; }
bool Any(const FieldInfo&) { return true; }

// Every convention of the record layer. A role without a declared field goes to the first stored field of the
// convention's name that fits; a declared role on a field that does not fit is an error.
constexpr Role kRoles[] = {
    {"soft-delete", &FieldInfo::soft_delete, &RecordInfo::soft_delete, {}, OptionalTime, "std::optional<Time>"},
    {"creation-time", &FieldInfo::auto_create_time, &RecordInfo::created_at, "CreatedAt", NonOptionalTime, "Time"},
    {"update-time", &FieldInfo::auto_update_time, &RecordInfo::updated_at, "UpdatedAt", NonOptionalTime, "Time"},
    {"auto-increment", &FieldInfo::auto_increment, nullptr, {}, Integer, "an integer"},
    {"primary-key", &FieldInfo::primary_key, nullptr, "ID", Any, ""},
};

// Fills info.columns, the list of stored fields that ApplyRoles and the column lookups go through,
// so it has to run before them.
void CheckColumns(RecordInfo& info) {
    std::set<std::string> seen;
    for (std::size_t i = 0; i < info.fields.size(); ++i) {
        const FieldInfo& f = info.fields[i];
        if (!f.stored()) {
            if (f.primary_key || f.soft_delete || f.auto_create_time || f.auto_update_time || !f.indexes.empty())
                DescribeError(Where(info, f) + " is not stored: it can be no key, index or time");
            continue;
        }
        // Names are compared in lower case, so "Name" and "name" in one record count as the same
        // column.
        if (!seen.insert(text::AsciiLower(f.column)).second)
            DescribeError("column \"" + f.column + "\" declared twice");
        info.columns.push_back(i);
    }
}

// For each role, a declared field is looked for first and the conventional name only if there is
// none. The order of kRoles matters: auto-increment is settled before primary-key, so a record
// with an auto-increment field "Seq" and a field "ID" gets "Seq" as its key, and "ID" is not added
// by convention.
void ApplyRoles(RecordInfo& info) {
    for (const Role& role : kRoles) {
        int declared = -1;
        for (std::size_t i : info.columns) {
            const FieldInfo& f = info.fields[i];
            if (!(f.*role.flag)) continue;
            if (!role.fits(f)) DescribeError(Where(info, f) + ": " + role.what + " field must be " + role.type_text);
            if (role.slot && declared >= 0)
                DescribeError("record " + info.DisplayName() + ": two " + role.what + " fields");
            declared = static_cast<int>(i);
        }
        if (declared < 0 && !role.convention.empty()) {
            for (std::size_t i : info.columns) {
                FieldInfo& f = info.fields[i];
                // A field that has the conventional name but the wrong type is passed over without
                // an error and stays an ordinary field; only a declared role insists on the type.
                if (f.name != role.convention || !role.fits(f)) continue;
                f.*role.flag = true;
                declared = static_cast<int>(i);
                break;
            }
        }
        // Stays -1 when no field took the role, which is how the record says it has none.
        if (role.slot) info.*role.slot = declared;
        // An auto-increment key is the primary key.
        if (role.flag == &FieldInfo::auto_increment && declared >= 0) info.fields[declared].primary_key = true;
    }
    // Collected only after all the roles, since both the convention and auto-increment can set the
    // flag. The result follows column order, and OrderKey relies on its first entry.
    for (std::size_t i : info.columns)
        if (info.fields[i].primary_key) info.primary.push_back(i);
}

// JSON keys: a key of the record itself hides the same key of an embedded record (the shallower wins).
void JsonSlots(RecordInfo& info) {
    // Works in two steps: gather every candidate key with its depth, then keep one candidate per
    // key.
    std::vector<JsonSlot> all;
    // Members of the record itself have depth 0, a null owner and an empty path; those without a
    // JSON key are left out.
    auto own = [&](const std::string& key, const Member& m) {
        if (!key.empty()) all.push_back({key, text::AsciiLower(key), nullptr, m, {}, 0});
    };
    for (const Member& m : info.members) {
        if (m.type == Member::Field) {
            own(info.fields[m.index].json, m);
        } else if (m.type == Member::Relation) {
            own(info.relations[m.index].json, m);
        } else {
            const EmbedInfo& e = info.embeds[m.index];
            // An embedded record that is not flattened takes a single key of its own, and its
            // inner keys do not compete with those of this record.
            if (!e.flatten) {
                own(e.json, m);
                continue;
            }
            // Reads the embedded record's finished key list, so that record must have been through
            // Finish before this one.
            for (const JsonSlot& s : e.info->json) {
                JsonSlot c = s;
                // The copied member indexes the vectors of the record that declares it, so the
                // owner must remain that innermost record. Through two levels of embedding, a key
                // of the innermost record arrives with depth 2 and a path that joins both steps.
                c.owner = s.owner ? s.owner : e.info;
                c.depth = s.depth + 1;
                c.path = e.path.Then(s.path);
                all.push_back(std::move(c));
            }
        }
    }
    // Holds the smallest depth seen for each key; the exact spelling counts, not the folded one.
    std::map<std::string, int> best;
    for (const auto& s : all) {
        auto it = best.find(s.key);
        if (it == best.end() || s.depth < it->second) best[s.key] = s.depth;
    }
    std::set<std::string> taken;
    for (auto& s : all) {
        // Among candidates of equal depth the first in member order wins. The depth is tested
        // first, so a hidden deeper key never claims the name in `taken`.
        if (s.depth != best[s.key] || !taken.insert(s.key).second) continue;
        info.json.push_back(std::move(s));
    }
}

// The field a relation names in `info` must be there (its single primary key when `column` is empty).
void RequireColumn(const RelationInfo& r, const RecordInfo& owner, const RecordInfo& info, const std::string& column,
                   const char* what) {
    if (info.ReferencedField(column)) return;
    const std::string where = "relation " + owner.DisplayName() + "." + r.name + ": ";
    // Foreign keys have passed RequireName before they get here, so an empty name can only be a
    // referenced column left to its default.
    if (column.empty())
        DescribeError(where + what + " defaults to the primary key, but record " + info.DisplayName() +
                      " has no single primary key");
    DescribeError(where + what + " \"" + column + "\" is no column of record " + info.DisplayName());
}

void RequireName(const RelationInfo& r, const RecordInfo& owner, const std::string& name, const char* what) {
    if (name.empty()) DescribeError("relation " + owner.DisplayName() + "." + r.name + ": no " + what);
}

}  // namespace

namespace detail {

// Runs once the fields, members and embeds are filled in. CheckColumns must precede ApplyRoles,
// which sees only the fields listed in info.columns. A record without a declared name gets no
// snake or plural form and depends on an explicit table name.
void Finish(RecordInfo& info) {
    if (!info.record_name.empty()) {
        info.snake = SnakeCase(info.record_name);
        info.plural = Pluralize(info.snake);
    }
    CheckColumns(info);
    ApplyRoles(info);
    JsonSlots(info);
}

// Looks up columns and primary keys in both records, so the target's description must be finished
// as well as this one.
const RecordInfo& CheckRelations(const RecordInfo& info) {
    for (const RelationInfo& r : info.relations) {
        const RecordInfo& target = r.target();
        switch (r.kind) {
            // The foreign key lies in this record and points at the target: an order with
            // "customer_id" needs that column itself, and the customer needs the referenced column
            // or a single primary key.
            case RelationKind::BelongsTo:
                RequireName(r, info, r.foreign_key, "foreign key");
                RequireColumn(r, info, info, r.foreign_key, "foreign key");
                RequireColumn(r, info, target, r.references, "referenced column");
                break;
            // The mirror image of BelongsTo: the foreign key is looked up in the target and the
            // referenced column in this record.
            case RelationKind::HasMany:
                RequireName(r, info, r.foreign_key, "foreign key");
                RequireColumn(r, info, target, r.foreign_key, "foreign key");
                RequireColumn(r, info, info, r.references, "referenced column");
                break;
            // The join columns belong to the join table and to neither record, so they can only be
            // checked for having a name; the two columns they refer to are looked up.
            case RelationKind::ManyToMany:
                RequireName(r, info, r.join_table, "join table");
                RequireName(r, info, r.join_own, "join column of the owner");
                RequireName(r, info, r.join_other, "join column of the target");
                RequireColumn(r, info, info, r.references, "referenced column");
                RequireColumn(r, info, target, r.target_ref, "target's referenced column");
                break;
            case RelationKind::Nested:
                break;
        }
    }
    return info;
}

}  // namespace detail

// An explicit table name is used as it stands, without the prefix. Otherwise prefix "app_" and
// snake name "user" give "app_user" under singular naming, and the prefix with the plural form by
// default.
std::string RecordInfo::TableName(const Naming& naming) const {
    if (!table.empty()) return table;
    if (snake.empty()) throw Error("record has no table");
    return naming.table_prefix + (naming.singular ? snake : plural);
}

// The match is case-sensitive, unlike the duplicate check. Only stored fields are searched, so an
// empty name finds nothing.
const FieldInfo* RecordInfo::ColumnField(std::string_view column) const {
    for (std::size_t i : columns)
        if (fields[i].column == column) return &fields[i];
    return nullptr;
}

// Searches unstored fields too. The pointer leads into the `fields` vector and dangles if that
// vector grows later.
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

// With a composite key this gives its first field, where PrimaryField() gives null. Null comes
// back here only for a record with no stored field at all.
const FieldInfo* RecordInfo::OrderKey() const {
    if (!primary.empty()) return &fields[primary[0]];
    return columns.empty() ? nullptr : &fields[columns[0]];
}

bool RecordInfo::IsZero(const FieldInfo& f, const Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return true;
    // An optional field that holds a value is never zero, even if the value is 0, false or empty:
    // only NULL counts as unset. The NULL test must therefore come first.
    if (f.optional) return false;
    return std::visit(
        [&](const auto& x) -> bool {
            using X = std::decay_t<decltype(x)>;
            // NULL has already returned above; the branch is here because the visitor has to
            // compile for every alternative. Types not named in this chain fall to the last branch
            // and must offer time_since_epoch().
            if constexpr (std::is_same_v<X, std::monostate>)
                return true;
            else if constexpr (std::is_same_v<X, bool>)
                return !x;
            else if constexpr (std::is_same_v<X, std::int64_t> || std::is_same_v<X, std::uint64_t>)
                return x == 0;
            else if constexpr (std::is_same_v<X, double>)
                return x == 0.0;
            else if constexpr (std::is_same_v<X, std::string>) {
                // Compares the exact text, so "[]" is zero but "[ ]" with a space inside is not.
                if (f.kind == Kind::Json) return x.empty() || x == "[]" || x == "null" || x == "{}";
                return x.empty();
            } else if constexpr (std::is_same_v<X, Bytes>)
                return x.data.empty();
            else
                return x.time_since_epoch().count() == 0;
        },
        v);
}

}  // namespace record
