#pragma once
// What a record's description holds once built: its fields, embedded records, relations and JSON keys, with
// accessors over the record object. Built by Schema (schema.h); read by SQL, JSON and form binding and the walk.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/record/naming.h"
#include "platform/record/value.h"

namespace record {

struct RecordInfo;
using InfoFn = const RecordInfo& (*)();

// How a part of a record (a base, an embedded record) is reached from the record, with separate paths for
// reading and for writing. An empty path is the record itself.
class Path {
public:
    Path() = default;
    Path(std::function<void*(void*)> to, std::function<const void*(const void*)> to_const)
        : to_(std::move(to)), to_const_(std::move(to_const)) {}

    void* operator()(void* o) const { return to_ ? to_(o) : o; }
    const void* operator()(const void* o) const { return to_const_ ? to_const_(o) : o; }
    bool empty() const { return !to_; }
    // This path followed by `inner`.
    Path Then(const Path& inner) const;

private:
    std::function<void*(void*)> to_;
    std::function<const void*(const void*)> to_const_;
};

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
    std::function<void*(void*, std::size_t)> at_mut;          // the same, to write
    std::function<void(void*, const void*)> push_copy;        // list: appends a copy; single: assigns
};

struct EmbedInfo {
    std::string name;
    std::string json;  // empty: fields appear at the embedding level; otherwise a nested object
    bool flatten = true;
    const RecordInfo* info = nullptr;
    Path path;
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
    Path path;  // from the record to `owner`
    int depth = 0;
};

// Table naming of one database: prefix and plural unless singular.
struct Naming {
    std::string table_prefix;
    bool singular = false;
};

struct RecordInfo {
    std::string record_name;  // declared record name; the table name derives from it
    std::string table;        // the record's own table name; empty: derived
    std::string snake, plural;
    KeyPolicy keys;  // how this record's own fields derive their keys

    std::vector<FieldInfo> fields;  // embedded records' fields inline, in declaration order
    std::vector<Member> members;    // the record's direct members, in declaration order
    std::vector<EmbedInfo> embeds;
    std::vector<RelationInfo> relations;  // embedded records' relations included
    std::vector<JsonSlot> json;

    std::function<void*()> create;
    std::function<void(void*)> destroy;
    std::function<void(void*, const void*)> copy;

    // Derived when the description is built.
    std::vector<std::size_t> columns;  // stored fields in order
    std::vector<std::size_t> primary;  // primary-key fields
    int soft_delete = -1, created_at = -1, updated_at = -1;

    std::string TableName(const Naming& naming) const;
    // The record's name for messages: its declared name, else its table.
    const std::string& DisplayName() const { return record_name.empty() ? table : record_name; }
    const FieldInfo* ColumnField(std::string_view column) const;
    const FieldInfo* DeclaredField(std::string_view name) const;
    // The field a relation refers to by `column`: that column's, or the single primary key's when it is empty.
    const FieldInfo* ReferencedField(std::string_view column) const {
        return column.empty() ? PrimaryField() : ColumnField(column);
    }
    const RelationInfo* FindRelation(std::string_view name) const;
    // The single primary-key field, or the first column for records without one (the order of "first").
    const FieldInfo* OrderKey() const;
    const FieldInfo* PrimaryField() const { return primary.size() == 1 ? &fields[primary[0]] : nullptr; }
    // The zero test used for defaults, "non-zero" updates and validation.
    static bool IsZero(const FieldInfo& f, const Value& v);
};

}  // namespace record
