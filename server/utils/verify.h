#pragma once
// Rule sets for request records: a table from a field's declared name to rule texts, checked by Verify.
//
//   if (auto ok = utils::Verify(api, utils::ApiRules); !ok) return FailWithMessage(ok.error().message, c);
//
// Rule texts: "notEmpty", or an operator word, "=" and an operand ("ge=0"):
//   notEmpty   text not empty, number not zero, list not empty, bool true, optional set, record not all-zero
//   lt le eq ne ge gt with N
//              texts: their length in characters (code points); lists: their length; numbers: their value. N is
//              read as a signed integer for texts, lists and signed fields, as an unsigned integer for unsigned
//              fields, as a floating-point number for floating fields. An operand that cannot be read, or a field
//              of another kind (an optional, a record, a bool, a time), fails the rule.
//   regexp=P   the field's text form matches P somewhere (not anchored); P is the text between the first and the
//              second "=".
// Any other rule text is ignored. Records are walked in declaration order; an embedded or nested record is
// checked (with the same rule set) before its own rules; the first violation is the result.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/record/schema.h"
#include "utils/result.h"

namespace utils {

// Field name (as declared) -> rule texts, applied in list order.
using Rules = std::map<std::string, std::vector<std::string>, std::less<>>;

// The answer for a value that is not a described record (a pointer, a list).
inline constexpr std::string_view kExpectStruct = "expect struct";

template <class T>
concept DescribedRecord = requires(record::Schema<T>& s) {
    T::Describe(s);
};

// Checks the record `obj` described by `info`; kInvalid with the violation's text in `message`.
Result<void> VerifyRecord(const record::RecordInfo& info, const void* obj, const Rules& rules);

// Checks a described record against `rules`. Anything else fails with "expect struct".
template <class T>
Result<void> Verify(const T& value, const Rules& rules) {
    if constexpr (DescribedRecord<T>) {
        return VerifyRecord(record::Info<T>(), &value, rules);
    } else {
        return Refusal(ErrorKind::kInvalid, {}, std::string(kExpectStruct));
    }
}

// --- named rule sets -----------------------------------------------------------------------------------------------
// A table of rule sets by name, filled at start-up. A name registers once: a second registration is refused with
// name + "已注册,无法重复注册" and the first stays. Safe to use concurrently.
class RuleRegistry {
public:
    Result<void> Register(std::string name, Rules rules);
    // The rule set registered under `name`, if any.
    std::optional<Rules> Find(std::string_view name) const;

private:
    mutable std::mutex mu_;
    std::map<std::string, Rules, std::less<>> sets_;
};

}  // namespace utils
