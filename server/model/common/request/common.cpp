/*
 * Fills the small request records from a JSON body or from query values, and reports each failure
 * as a text, with "" meaning success. BindJSON parses the body and passes it to the record's
 * Decode overload, and BindQuery passes the query values to its Bind overload; both end in shared
 * helpers that check type and range before they write a field. A key that is absent leaves its
 * field as it was, so defaults set by the caller survive. Records of several fields are filled in
 * order, and those before a failing one stay written.
 */
#include "model/common/request/common.h"

#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/http/context.h"
#include "platform/record/schema.h"

namespace common::request {
namespace {

using nlohmann::ordered_json;

// The value of `key`: exact match first, otherwise the first key equal ignoring ASCII case.
const ordered_json* FindField(const ordered_json& object, std::string_view key) {
    // With both "ID" and "id" in the body, the key "id" takes the exact one, wherever it stands.
    if (auto it = object.find(key); it != object.end()) return &*it;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (http::EqualsIgnoreCase(it.key(), key)) return &it.value();
    return nullptr;
}

std::string NotAnObject(const ordered_json& j, std::string_view record) {
    return "cannot decode " + std::string(j.type_name()) + " into " + std::string(record) + ": expected an object";
}

// Reads a JSON integer into `out` when it fits; a fraction, a text or anything else is an error.
template <class Int>
std::string ReadInteger(const ordered_json& v, std::string_view key, Int& out) {
    const std::string where = "cannot decode \"" + std::string(key) + "\": ";
    // Must come before the is_number_integer test, which is true for unsigned values as well:
    // reading those as int64 would turn numbers above its maximum negative.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        // For a 32-bit signed Int, 2147483647 is accepted and 2147483648 is refused rather than
        // wrapped.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
            return where + "number " + std::to_string(u) + " overflows the field";
        out = static_cast<Int>(u);
        return "";
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<Int>) {
            // The sign is tested before the cast below, which would turn -1 into the largest
            // 64-bit value and report an overflow instead.
            if (i < 0) return where + "number " + std::to_string(i) + " is negative";
            if (static_cast<std::uint64_t>(i) > std::numeric_limits<Int>::max())
                return where + "number " + std::to_string(i) + " overflows the field";
        } else {
            if (i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max())
                return where + "number " + std::to_string(i) + " overflows the field";
        }
        out = static_cast<Int>(i);
        return "";
    }
    // The JSON parser keeps 3.0 as a float, so it is refused just like 3.5.
    if (v.is_number_float()) return where + "number " + v.dump() + " is not an integer";
    return where + "expected an integer, got " + std::string(v.type_name());
}

template <class Int>
std::string DecodeInteger(const ordered_json& object, std::string_view key, Int& out) {
    const ordered_json* v = FindField(object, key);
    // null counts as absent here: no error, and the field keeps its value.
    if (v == nullptr || v->is_null()) return "";
    return ReadInteger(*v, key, out);
}

std::string DecodeString(const ordered_json& object, std::string_view key, std::string& out) {
    const ordered_json* v = FindField(object, key);
    if (v == nullptr || v->is_null()) return "";
    if (!v->is_string()) return "cannot decode \"" + std::string(key) + "\": expected a string, got " + v->type_name();
    out = v->get<std::string>();
    return "";
}

template <class Int>
std::string DecodeIntegers(const ordered_json& object, std::string_view key, std::vector<Int>& out) {
    const ordered_json* v = FindField(object, key);
    if (v == nullptr) return "";
    // Unlike the single fields, a list tells null from absent: null empties it, an absent key
    // leaves it alone.
    if (v->is_null()) {
        out.clear();
        return "";
    }
    if (!v->is_array()) return "cannot decode \"" + std::string(key) + "\": expected an array, got " + v->type_name();
    // Collected aside, so that [1, "x"] fails without touching the caller's list. A null element
    // is an error too, since it goes straight to ReadInteger.
    std::vector<Int> values;
    values.reserve(v->size());
    for (const auto& element : *v) {
        Int n{};
        if (auto error = ReadInteger(element, key, n); !error.empty()) return error;
        values.push_back(n);
    }
    out = std::move(values);
    return "";
}

template <class Int>
std::string ParseInteger(std::string_view key, const std::string& text, Int& out) {
    // A parameter given without a value, as in "page=", sets the field to 0, whereas a missing one
    // leaves it alone.
    if (text.empty()) {
        out = 0;
        return "";
    }
    Int n{};
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars takes no plus sign, so "+5" must lose it first. Reading the first character is
    // valid because empty text has already returned.
    if (*first == '+') ++first;  // strconv-style optional plus sign
    const auto [ptr, ec] = std::from_chars(first, last, n);
    if (ec == std::errc::result_out_of_range)
        return "cannot bind \"" + std::string(key) + "\": " + text + " is out of range";
    // from_chars stops at the first character it cannot use, so "12a" is caught by ptr not
    // reaching the end. For an unsigned Int a minus sign is refused here as well.
    if (ec != std::errc() || ptr != last || first == last)
        return "cannot bind \"" + std::string(key) + "\": \"" + text + "\" is not an integer";
    out = n;
    return "";
}

template <class Int>
std::string BindInteger(const http::Values& values, std::string_view key, Int& out) {
    const std::string* v = values.Find(key);
    return v ? ParseInteger(key, *v, out) : "";
}

// The list comes from repeating the parameter: "ids=1&ids=2" gives 1 and 2, while "ids=1,2" is one
// text and is refused. An empty value adds a 0, and a bad one leaves the caller's list unchanged.
template <class Int>
std::string BindIntegers(const http::Values& values, std::string_view key, std::vector<Int>& out) {
    if (!values.Has(key)) return "";
    std::vector<Int> parsed;
    for (const auto& text : values.All(key)) {
        Int n{};
        if (auto error = ParseInteger(key, text, n); !error.empty()) return error;
        parsed.push_back(n);
    }
    out = std::move(parsed);
    return "";
}

// Runs the steps in order and stops at the first error.
template <class... Steps>
std::string FirstError(Steps&&... steps) {
    // The fold below runs left to right and calls a step only while the error is still empty. The
    // ", 0" gives both branches of the conditional the same type.
    std::string error;
    ((error.empty() ? (error = steps(), 0) : 0), ...);
    return error;
}

}  // namespace

// The Decode, Bind and to_json overloads spell out their keys themselves and do not read this
// schema, so a new field has to be added in each of them too.
void PageInfo::Describe(record::Schema<PageInfo>& s) {
    s.Name("PageInfo");
    s.Keys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
    s.Field("Page", &PageInfo::page);
    s.Field("PageSize", &PageInfo::page_size);
    s.Field("Keyword", &PageInfo::keyword);
}

void GetById::Describe(record::Schema<GetById>& s) {
    s.Name("GetById");
    s.Keys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
    s.Field("ID", &GetById::id);
}

void GetAuthorityId::Describe(record::Schema<GetAuthorityId>& s) {
    s.Name("GetAuthorityId");
    s.Keys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
    s.Field("AuthorityId", &GetAuthorityId::authority_id);
}

std::optional<std::int64_t> PageInfo::Limit() const {
    // A page size of zero or less means no limit rather than an empty page.
    if (page_size <= 0) return std::nullopt;
    return page_size;
}

std::optional<std::int64_t> PageInfo::Offset() const {
    // Widened before the arithmetic, so the product is formed in 64 bits. Page 3 of size 10 gives
    // 20; page 1 gives 0 and page 0 gives -10, and both mean no offset.
    const std::int64_t offset = static_cast<std::int64_t>(page_size) * (static_cast<std::int64_t>(page) - 1);
    if (offset <= 0) return std::nullopt;
    return offset;
}

std::string Decode(const ordered_json& j, PageInfo& out) {
    // FindField needs an object, since asking an array's iterator for its key throws. A body of
    // just null is refused here too.
    if (!j.is_object()) return NotAnObject(j, "PageInfo");
    return FirstError([&] { return DecodeInteger(j, "page", out.page); },
                      [&] { return DecodeInteger(j, "pageSize", out.page_size); },
                      [&] { return DecodeString(j, "keyword", out.keyword); });
}

std::string Decode(const ordered_json& j, GetById& out) {
    if (!j.is_object()) return NotAnObject(j, "GetById");
    return DecodeInteger(j, "id", out.id);
}

std::string Decode(const ordered_json& j, IdsReq& out) {
    if (!j.is_object()) return NotAnObject(j, "IdsReq");
    return DecodeIntegers(j, "ids", out.ids);
}

std::string Decode(const ordered_json& j, GetAuthorityId& out) {
    if (!j.is_object()) return NotAnObject(j, "GetAuthorityId");
    return DecodeInteger(j, "authorityId", out.authority_id);
}

// Writes the same keys that Decode looks up, so a written record can be read back; a key changed
// in one must change in the other.
void to_json(ordered_json& j, const PageInfo& r) {
    j = ordered_json{{"page", r.page}, {"pageSize", r.page_size}, {"keyword", r.keyword}};
}
void to_json(ordered_json& j, const GetById& r) { j = ordered_json{{"id", r.id}}; }
void to_json(ordered_json& j, const IdsReq& r) { j = ordered_json{{"ids", r.ids}}; }
void to_json(ordered_json& j, const GetAuthorityId& r) { j = ordered_json{{"authorityId", r.authority_id}}; }

std::string Bind(const http::Values& values, PageInfo& out) {
    return FirstError([&] { return BindInteger(values, "page", out.page); },
                      [&] { return BindInteger(values, "pageSize", out.page_size); },
                      [&] {
                          // An empty keyword in the query overwrites the field, while a missing
                          // one keeps it.
                          if (const std::string* v = values.Find("keyword")) out.keyword = *v;
                          return std::string();
                      });
}

std::string Bind(const http::Values& values, GetById& out) { return BindInteger(values, "id", out.id); }
std::string Bind(const http::Values& values, IdsReq& out) { return BindIntegers(values, "ids", out.ids); }
std::string Bind(const http::Values& values, GetAuthorityId& out) {
    return BindInteger(values, "authorityId", out.authority_id);
}

template <class T>
std::string BindJSON(const http::Context& c, T& out) {
    ordered_json body;
    // A body that does not parse returns here, before any field of the record is touched.
    if (auto error = c.BindJSON(body); !error.empty()) return error;
    return Decode(body, out);
}

template <class T>
std::string BindQuery(const http::Context& c, T& out) {
    return Bind(c.QueryValues(), out);
}

// The two templates are defined in this source file, so other files can link only against the
// record types listed here. A new record needs its own pair of lines.
template std::string BindJSON(const http::Context&, PageInfo&);
template std::string BindJSON(const http::Context&, GetById&);
template std::string BindJSON(const http::Context&, IdsReq&);
template std::string BindJSON(const http::Context&, GetAuthorityId&);
template std::string BindQuery(const http::Context&, PageInfo&);
template std::string BindQuery(const http::Context&, GetById&);
template std::string BindQuery(const http::Context&, IdsReq&);
template std::string BindQuery(const http::Context&, GetAuthorityId&);

}  // namespace common::request
