#pragma once
// The values a described record's fields hold, as the record layer passes them around: one variant for every
// column kind, shared by the SQL drivers, JSON and form binding.
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

namespace record {

// Binary data; kept apart from text so drivers bind it as a blob / bytea.
struct Bytes {
    std::string data;
    bool operator==(const Bytes&) const = default;
};

// An instant with microsecond precision.
using Time = std::chrono::sys_time<std::chrono::microseconds>;

// One field value. std::monostate is "absent" (SQL NULL, JSON null, an empty optional).
using Value = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Bytes, Time>;

// The C++ value kinds a field can hold. Json: a list or custom value kept as JSON text (a text column) and
// written as the JSON value itself in answers.
enum class Kind { Bool, Int, Uint, Float, String, Bytes, Time, Json };

// A description that cannot stand (thrown when the description is built) or a value that does not fit its field.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace record
