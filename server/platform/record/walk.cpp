/*
 * Visits a described record depth first, building one FieldView per member and passing it to the
 * callback. Walk follows the order of info.members; embedded records and entered relations are
 * walked by the same function before their own view is reported. RecordZero is a separate
 * recursion that decides whether a whole record is zero, so that flag does not depend on which
 * records the walk enters. A false from the callback ends the walk at every level.
 */
#include "platform/record/walk.h"

namespace record {

namespace {

// Stops at the first member that is not zero; a record without members is zero.
bool RecordZero(const RecordInfo& info, const void* obj) {
    for (const Member& m : info.members) {
        switch (m.type) {
            case Member::Field: {
                const FieldInfo& f = info.fields[m.index];
                if (!RecordInfo::IsZero(f, f.get(obj))) return false;
                break;
            }
            case Member::Embed: {
                const EmbedInfo& e = info.embeds[m.index];
                if (!RecordZero(*e.info, e.path(obj))) return false;
                break;
            }
            case Member::Relation: {
                const RelationInfo& r = info.relations[m.index];
                // An unset relation counts as zero.
                if (!r.present(obj)) break;
                if (r.list) {
                    // A list is nonzero when it has items, or when it is an optional that has been
                    // set, even to an empty list.
                    if (r.size(obj) > 0 || r.optional) return false;
                } else if (r.optional || !RecordZero(r.target(), r.at(obj, 0))) {
                    // A set optional record is nonzero whatever it holds; a plain one is judged by
                    // its own fields.
                    return false;
                }
                break;
            }
        }
    }
    return true;
}

bool Walk(const RecordInfo& info, const void* obj, const std::function<bool(const FieldView&)>& visit,
          bool into_optional, bool into_associations) {
    for (const Member& m : info.members) {
        FieldView v;
        switch (m.type) {
            case Member::Field: {
                const FieldInfo& f = info.fields[m.index];
                v.name = f.name;
                v.kind = f.kind;
                v.bits = f.bits;
                v.optional = f.optional;
                v.value = f.get(obj);
                v.is_null = std::holds_alternative<std::monostate>(v.value);
                v.zero = RecordInfo::IsZero(f, v.value);
                // A field with a length function is shown as a list, while `value` still holds
                // what f.get returned.
                if (f.length) {
                    v.shape = FieldView::Shape::List;
                    v.length = v.is_null ? 0 : f.length(obj);
                }
                break;
            }
            case Member::Embed: {
                const EmbedInfo& e = info.embeds[m.index];
                const void* inner = e.path(obj);
                // Embedded records are entered whatever the two flags say; the flags are passed on
                // for relations deeper down.
                if (!Walk(*e.info, inner, visit, into_optional, into_associations)) return false;
                v.name = e.name;
                v.shape = FieldView::Shape::Record;
                v.zero = RecordZero(*e.info, inner);
                break;
            }
            case Member::Relation: {
                const RelationInfo& r = info.relations[m.index];
                v.name = r.name;
                v.optional = r.optional;
                v.is_null = !r.present(obj);
                if (r.list) {
                    v.shape = FieldView::Shape::List;
                    v.length = v.is_null ? 0 : r.size(obj);
                    // Looks at the length alone, so a present but empty list is zero here, just
                    // like an absent one.
                    v.zero = v.length == 0;
                } else {
                    v.shape = FieldView::Shape::Record;
                    if (!v.is_null) {
                        // A stored association (another table's row) is its own record; a nested one is part of
                        // this record.
                        const bool descend = (into_optional || !r.optional) &&
                                             (into_associations || r.kind == RelationKind::Nested);
                        // With into_optional true and into_associations false, a nested optional
                        // record is entered but a stored association is not; its own view is still
                        // reported below.
                        if (descend && !Walk(r.target(), r.at(obj, 0), visit, into_optional, into_associations))
                            return false;
                        // Worked out even when the record was not entered, so a rule on the record
                        // itself can still tell whether it is filled.
                        v.zero = RecordZero(r.target(), r.at(obj, 0));
                    } else {
                        v.zero = true;
                    }
                }
                break;
            }
        }
        if (!visit(v)) return false;
    }
    return true;
}

}  // namespace

bool WalkFields(const RecordInfo& info, const void* obj, const std::function<bool(const FieldView&)>& visit,
                bool into_optional_records, bool into_associations) {
    return Walk(info, obj, visit, into_optional_records, into_associations);
}

}  // namespace record
