#pragma once
// A walk over a record's fields by declared name, in declaration order, for validation rules.
#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/record/schema.h"

namespace record {

struct FieldView {
    enum class Shape { Scalar, Record, List };
    std::string_view name;  // declared name
    Shape shape = Shape::Scalar;
    Kind kind = Kind::String;  // scalars
    int bits = 64;
    bool optional = false;
    Value value;             // scalars; monostate for an absent optional
    bool is_null = false;    // absent optional, absent list or record
    std::size_t length = 0;  // lists
    bool zero = false;       // the zero value of its kind (a record: every field zero)
};

// Calls `visit` for every field: for an embedded or nested record first its own fields (recursively), then the
// record itself as one view. A record held in an optional (a reference that may be unset) is entered only when
// `into_optional_records` is true; a stored association (a relation to another table's row) only when
// `into_associations` is true. Returns false as soon as `visit` does.
bool WalkFields(const RecordInfo& info, const void* obj, const std::function<bool(const FieldView&)>& visit,
                bool into_optional_records = true, bool into_associations = true);

template <class T>
bool WalkFields(const T& v, const std::function<bool(const FieldView&)>& visit, bool into_optional_records = true,
                bool into_associations = true) {
    return WalkFields(Info<T>(), &v, visit, into_optional_records, into_associations);
}

}  // namespace record
