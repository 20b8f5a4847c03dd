/*
 * Fills a described record from form values. Bind walks the members of the record description,
 * looks up each field's form key and stores the result through the field's setter, going into
 * embedded records with the same flat set of keys. Scalars go through ParseScalar and list fields
 * through SetList, and both report bad input as a DecodeError by way of Bad. Fields are written as
 * they are reached, so those set before an error keep their new values.
 */
#include "platform/binding/form.h"

#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/record/timefmt.h"

namespace binding {

// This module reads record descriptions throughout.
using namespace record;

namespace {

[[noreturn]] void Bad(std::string_view key, std::string_view value, const char* what) {
    throw DecodeError("form value \"" + std::string(value) + "\" for " + std::string(key) + " is not " + what);
}

Value ParseScalar(const FieldInfo& f, std::string_view key, const std::string& s) {
    if (s.empty()) {
        // Tested before the kind, so an empty optional integer becomes unset rather than 0.
        if (f.optional) return Value{};
        switch (f.kind) {
            case Kind::Bool:
                return false;
            case Kind::Int:
                return std::int64_t{0};
            case Kind::Uint:
                return std::uint64_t{0};
            case Kind::Float:
                return 0.0;
            case Kind::Time:
                return Time{};
            case Kind::Bytes:
                return Bytes{};
            default:
                return std::string();
        }
    }
    switch (f.kind) {
        case Kind::Bool:
            if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
            if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
            Bad(key, s, "a boolean");
        case Kind::Int: {
            char* end = nullptr;
            // strtoll sets errno on overflow but does not clear it on success, so a stale value
            // would look like a failure.
            errno = 0;
            const long long v = std::strtoll(s.c_str(), &end, 10);
            // The end pointer must reach the end of the text, which rejects "12x" and "abc".
            if (errno || end != s.c_str() + s.size()) Bad(key, s, "an integer");
            if (f.bits < 64) {
                // For 8 bits lim is 128, so -128 to 127 pass. The check on 64 bits is left to
                // strtoll, as this shift would overflow there.
                const long long lim = 1LL << (f.bits - 1);
                if (v < -lim || v >= lim) Bad(key, s, "an integer in range");
            }
            return static_cast<std::int64_t>(v);
        }
        case Kind::Uint: {
            char* end = nullptr;
            errno = 0;
            if (s[0] == '-') Bad(key, s, "an unsigned integer");
            const unsigned long long v = std::strtoull(s.c_str(), &end, 10);
            if (errno || end != s.c_str() + s.size()) Bad(key, s, "an unsigned integer");
            // For 8 bits the bound is 256, so 255 passes and 256 fails. Testing the width first
            // avoids a shift by 64.
            if (f.bits < 64 && v >= (1ULL << f.bits)) Bad(key, s, "an unsigned integer in range");
            return static_cast<std::uint64_t>(v);
        }
        case Kind::Float: {
            char* end = nullptr;
            errno = 0;
            const double v = std::strtod(s.c_str(), &end);
            if (errno || end != s.c_str() + s.size()) Bad(key, s, "a number");
            return v;
        }
        case Kind::Time: {
            auto t = record::ParseRfc3339(s);
            if (!t) Bad(key, s, "an RFC 3339 time");
            return *t;
        }
        case Kind::Bytes:
            return Bytes{s};
        default:
            return s;
    }
}

// Hands the setter a JSON array as text. A single value starting with '[' is taken as such an
// array already; otherwise one is built from the values.
void SetList(const FieldInfo& f, std::string_view key, const std::vector<std::string>& vs, void* obj) {
    if (vs.size() == 1 && !vs[0].empty() && vs[0][0] == '[') {
        try {
            f.set(obj, vs[0]);
            return;
        } catch (const std::exception&) {
            Bad(key, vs[0], "a list");
        }
    }
    // The element type is not known here: try the values as texts, then as numbers.
    nlohmann::json texts = nlohmann::json::array(), numbers = nlohmann::json::array();
    // Stays true only while each non-empty value parses as a JSON number. For "1" and "2" the
    // setter is offered ["1","2"] first and [1,2] if that throws.
    bool numeric = true;
    for (const auto& v : vs) {
        // Empty values add no element, so a key with nothing but empty values gives an empty list.
        if (v.empty()) continue;
        texts.push_back(v);
        auto n = nlohmann::json::parse(v, nullptr, false);
        if (n.is_discarded() || !n.is_number())
            numeric = false;
        else
            numbers.push_back(n);
    }
    try {
        f.set(obj, texts.dump());
        return;
    } catch (const std::exception&) {
    }
    if (!numeric) Bad(key, vs.empty() ? std::string() : vs[0], "a list element");
    try {
        f.set(obj, numbers.dump());
    } catch (const std::exception&) {
        Bad(key, vs[0], "a list element");
    }
}

void Bind(const RecordInfo& info, const FormValues& values, void* obj) {
    for (const Member& m : info.members) {
        if (m.type == Member::Embed) {
            const EmbedInfo& e = info.embeds[m.index];
            // The embedded record is bound at its own address inside obj, with its own
            // description.
            Bind(*e.info, values, e.path(obj));
            continue;
        }
        // Relations are not bound from forms.
        if (m.type != Member::Field) continue;
        const FieldInfo& f = info.fields[m.index];
        if (f.form.empty()) continue;
        auto it = values.find(f.form);
        // An absent key leaves the field as it was, unlike a key with an empty value. A scalar
        // below takes just the first value of its key.
        if (it == values.end() || it->second.empty()) continue;
        if (f.kind == Kind::Json)
            SetList(f, f.form, it->second, obj);
        else
            f.set(obj, ParseScalar(f, f.form, it->second.front()));
    }
}

}  // namespace

void BindForm(const RecordInfo& info, const FormValues& values, void* obj) { Bind(info, values, obj); }

}  // namespace binding
