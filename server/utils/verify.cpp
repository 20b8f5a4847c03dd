/*
 * Checks a described record against a table of rule texts and reports the first rule it breaks.
 * VerifyRecord walks the fields and hands those that have rules to Check, which reads each rule
 * text and passes it to Blank, Compare or Matches; a failed check there becomes a kInvalid error
 * with a message for the user. Operands are parsed from text at each check, and one that cannot be
 * read breaks the rule. RuleRegistry stands apart from that path: it keeps named rule sets behind
 * one mutex and hands out copies.
 */
#include "utils/verify.h"

#include <re2/re2.h>

#include <charconv>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/record/timefmt.h"
#include "platform/record/walk.h"

namespace utils {

namespace {

using record::FieldView;
using record::Kind;

enum class Op { Lt, Le, Eq, Ne, Ge, Gt };

// Words match exactly, in lower case and without blanks. "GE" gives nullopt, and Check then skips
// the rule.
std::optional<Op> ParseOp(std::string_view word) {
    if (word == "lt") return Op::Lt;
    if (word == "le") return Op::Le;
    if (word == "eq") return Op::Eq;
    if (word == "ne") return Op::Ne;
    if (word == "ge") return Op::Ge;
    if (word == "gt") return Op::Gt;
    return std::nullopt;
}

// Value and operand share the type N, so signed and unsigned numbers never meet in one comparison;
// Compare has to pick the parser that fits the field. With a NaN on either side only Ne holds.
template <class N>
bool Holds(N value, Op op, N operand) {
    switch (op) {
        case Op::Lt:
            return value < operand;
        case Op::Le:
            return value <= operand;
        case Op::Eq:
            return value == operand;
        case Op::Ne:
            return value != operand;
        case Op::Ge:
            return value >= operand;
        case Op::Gt:
            return value > operand;
    }
    return false;
}

// False for an empty text, so the integer parsers refuse a lone sign or a missing operand such as
// the one in "ge=".
bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char ch : s)
        if (ch < '0' || ch > '9') return false;
    return true;
}

// A decimal integer with an optional sign ("+5", "-5", "5").
std::optional<std::int64_t> ParseSigned(std::string_view s) {
    std::string_view digits = s;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (!AllDigits(digits)) return std::nullopt;
    // from_chars takes a leading minus but no plus, so "+5" is read as "5" and "-5" as it stands.
    // s[0] exists here because AllDigits has already refused an empty text.
    if (s[0] == '+') s.remove_prefix(1);
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // Digits alone do not guarantee a value: "9223372036854775808" is one above the int64 maximum,
    // sets ec and gives nullopt.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return n;
}

// A decimal integer without sign.
std::optional<std::uint64_t> ParseUnsigned(std::string_view s) {
    if (!AllDigits(s)) return std::nullopt;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return n;
}

// A decimal floating-point number with an optional sign ("1.5", "-2e3", "+0.25", "inf").
std::optional<double> ParseFloat(std::string_view s) {
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        // Without this "+-5" would be read as -5, since from_chars accepts the minus that is left
        // once the plus is gone.
        if (!s.empty() && s[0] == '-') return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    // "1.5x" stops at the x and "1e999" is out of range for a double; both give nullopt.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return d;
}

// Unicode code points in `s`; a byte that does not begin a well-formed UTF-8 sequence counts as one.
std::size_t CodePoints(std::string_view s) {
    std::size_t count = 0;
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // The bounds test comes first, so a sequence cut off at the end of the text is not read past
    // it. For E4 B8 without its third byte the width stays 1 and the two bytes count as two.
    const auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
        return k < s.size() && at(k) >= lo && at(k) <= hi;
    };
    while (i < s.size()) {
        const unsigned b = at(i);
        std::size_t width = 1;
        if (b >= 0xC2 && b <= 0xDF) {
            if (cont(i + 1)) width = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            // The second byte has a narrower range after E0, which shuts out overlong forms, and
            // after ED, which shuts out surrogates.
            const unsigned lo = b == 0xE0 ? 0xA0 : 0x80;
            const unsigned hi = b == 0xED ? 0x9F : 0xBF;
            if (cont(i + 1, lo, hi) && cont(i + 2)) width = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            // After F0 the lower bound shuts out overlong forms; after F4 the upper one shuts out
            // values above U+10FFFF.
            const unsigned lo = b == 0xF0 ? 0x90 : 0x80;
            const unsigned hi = b == 0xF4 ? 0x8F : 0xBF;
            if (cont(i + 1, lo, hi) && cont(i + 2) && cont(i + 3)) width = 4;
        }
        i += width;
        ++count;
    }
    return count;
}

// The comparison of one field with one operand; false for kinds no comparison is defined on.
bool Compare(const FieldView& v, Op op, std::string_view operand) {
    if (v.optional) return false;  // a reference: only notEmpty applies
    if (v.shape == FieldView::Shape::Record) return false;
    if (v.shape == FieldView::Shape::List) {
        auto n = ParseSigned(operand);
        return n && Holds(static_cast<std::int64_t>(v.length), op, *n);
    }
    // get_if gives null when the value does not hold the type its kind calls for, and the rule
    // then fails. Texts are measured in code points but Bytes in bytes: "中" has length 1 in a
    // String field and 3 in a Bytes field.
    switch (v.kind) {
        case Kind::String: {
            auto n = ParseSigned(operand);
            const auto* text = std::get_if<std::string>(&v.value);
            return n && text && Holds(static_cast<std::int64_t>(CodePoints(*text)), op, *n);
        }
        case Kind::Bytes: {
            auto n = ParseSigned(operand);
            const auto* bytes = std::get_if<record::Bytes>(&v.value);
            return n && bytes && Holds(static_cast<std::int64_t>(bytes->data.size()), op, *n);
        }
        case Kind::Int: {
            auto n = ParseSigned(operand);
            const auto* x = std::get_if<std::int64_t>(&v.value);
            return n && x && Holds(*x, op, *n);
        }
        case Kind::Uint: {
            auto n = ParseUnsigned(operand);
            const auto* x = std::get_if<std::uint64_t>(&v.value);
            return n && x && Holds(*x, op, *n);
        }
        case Kind::Float: {
            auto n = ParseFloat(operand);
            const auto* x = std::get_if<double>(&v.value);
            return n && x && Holds(*x, op, *n);
        }
        case Kind::Bool:
        case Kind::Time:
        case Kind::Json:
            return false;
    }
    return false;
}

// Whether the field counts as empty for "notEmpty".
bool Blank(const FieldView& v) {
    // The order matters. For an optional only its null state counts, so one that is set to 0 is
    // not empty, and a list goes by its length without a look at the zero flag.
    if (v.optional) return v.is_null;
    if (v.shape == FieldView::Shape::List) return v.length == 0;
    return v.zero;
}

// The text a "regexp" rule matches: texts as they are, numbers in decimal, bools as true/false.
std::string TextForm(const FieldView& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::monostate>) {
                return {};
            } else if constexpr (std::is_same_v<X, bool>) {
                return x ? "true" : "false";
            } else if constexpr (std::is_same_v<X, std::int64_t> || std::is_same_v<X, std::uint64_t> ||
                                 std::is_same_v<X, double>) {
                char buf[64];
                // to_chars ignores the locale and writes a double in the shortest form that reads
                // back to the same value. At most 24 characters are needed, so 64 are enough.
                auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
                return ec == std::errc() ? std::string(buf, end) : std::string();
            } else if constexpr (std::is_same_v<X, std::string>) {
                return x;
            } else if constexpr (std::is_same_v<X, record::Bytes>) {
                return x.data;
            } else {
                return record::FormatRfc3339(x);
            }
        },
        v.value);
}

// Matches somewhere in `text`; a pattern that does not compile matches nothing.
bool Matches(std::string_view pattern, const std::string& text) {
    RE2::Options options;
    // RE2 logs a bad pattern by default. Here it shows up as a broken rule instead, through
    // re.ok() below.
    options.set_log_errors(false);
    RE2 re(re2::StringPiece(pattern.data(), pattern.size()), options);
    return re.ok() && RE2::PartialMatch(text, re);
}

// The text between the first and the second "=" of a rule (to the end when there is no second one).
std::string_view Operand(std::string_view rule, std::size_t first_eq) {
    // The result is a view into `rule` and must not outlive it. "ge=0" gives "0", and
    // "regexp=^a=b" gives "^a".
    std::string_view rest = rule.substr(first_eq + 1);
    return rest.substr(0, rest.find('='));
}

Error Violation(std::string text) { return Refusal(ErrorKind::kInvalid, {}, std::move(text)); }

// The first rule of `rules` that the field breaks, as its error.
std::optional<Error> Check(const FieldView& v, const std::vector<std::string>& rules) {
    const std::string name(v.name);
    for (const std::string& rule : rules) {
        if (rule == "notEmpty") {
            if (Blank(v)) return Violation(name + "值不能为空");
            continue;
        }
        const std::size_t eq = rule.find('=');
        if (eq == std::string::npos) continue;  // not a rule text: ignored
        const std::string_view word = std::string_view(rule).substr(0, eq);
        if (word == "regexp") {
            if (!Matches(Operand(rule, eq), TextForm(v))) return Violation(name + "格式校验不通过");
        } else if (auto op = ParseOp(word)) {
            if (!Compare(v, *op, Operand(rule, eq))) return Violation(name + "长度或值不在合法范围," + rule);
        }
    }
    return std::nullopt;
}

}  // namespace

Result<void> VerifyRecord(const record::RecordInfo& info, const void* obj, const Rules& rules) {
    std::optional<Error> failed;
    record::WalkFields(
        info, obj,
        [&](const FieldView& v) {
            // A field without an entry passes, and an entry that names no visited field has no
            // effect.
            auto it = rules.find(v.name);
            if (it == rules.end()) return true;
            // Returning false has to end the walk: another visit would assign `failed` again and
            // could wipe out the violation.
            failed = Check(v, it->second);
            return !failed;
        },
        /*into_optional_records=*/false, /*into_associations=*/false);
    if (failed) return std::move(*failed);
    return {};
}

Result<void> RuleRegistry::Register(std::string name, Rules rules) {
    std::lock_guard lock(mu_);
    // try_emplace leaves a set that is already there unchanged. The name goes in as a copy, so it
    // is still available for the message.
    auto [it, added] = sets_.try_emplace(name, std::move(rules));
    if (!added) return Refusal(ErrorKind::kConflict, {}, name + "已注册,无法重复注册");
    return {};
}

std::optional<Rules> RuleRegistry::Find(std::string_view name) const {
    std::lock_guard lock(mu_);
    auto it = sets_.find(name);
    if (it == sets_.end()) return std::nullopt;
    // The copy is made while the lock is held, so the caller can use it without locking.
    return it->second;
}

}  // namespace utils
