/*
 * Turns a prepared code generator request into the JSON object its templates read, and renders one
 * template against it. Render builds that object through Data, which walks the request's fields
 * once and works out for each its C++ type, names, search flags and escaped texts. CppType and
 * SearchOp are lookups in fixed tables, so a type or operator from the request reaches the derived
 * values only through a known entry. The escaping happens here, per landing place, so a template
 * must pick the key made for its spot: the Comment, Literal or Html variant. Nothing is kept
 * between calls.
 */
#include "service/system/auto_code_render.h"

#include <nlohmann/json.hpp>

#include "platform/record/naming.h"
#include "platform/text/mustache.h"
#include "platform/text/text.h"
#include "service/system/auto_code_plan.h"

namespace service::system::autocode {
namespace {

using model::system::request::AutoCodeStruct;

// The inside of a C++ string literal.
std::string CppLiteral(std::string_view s) {
    // The result goes between quotes that the template supplies. Bytes from 0x80 up pass
    // unchanged, so UTF-8 text stays readable in the generated source.
    std::string out;
    for (char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '?':
                out += "\\?";
                break;  // no trigraphs
            default:
                // The cast matters where char is signed: a UTF-8 byte such as 0xE4 would be
                // negative and count as a control character.
                if (static_cast<unsigned char>(c) < 0x20) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    out += "\\x";
                    out += kHex[(c >> 4) & 15];
                    out += kHex[c & 15];
                    // A hex escape takes every hex digit after it, so the literal is closed and
                    // reopened: byte 0x1f followed by "a" gives \x1f""a, two adjacent literals
                    // that the compiler joins.
                    out += "\"\"";  // ends the escape before a following hex digit
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// Text for an HTML page whose templates interpolate "{{ }}": braces are written as references too.
std::string Html(std::string_view s) {
    std::string out;
    for (char c : text::HtmlEscape(s)) {
        // HtmlEscape runs first; the other way round, the ampersand of the brace reference would
        // itself be escaped.
        if (c == '{') {
            out += "&#123;";
        } else {
            out += c;
        }
    }
    return out;
}

// Returns the operator only on an exact, case-sensitive match with the list, so "like" or free
// text gives an empty string. Data reads empty as "not searchable", which keeps request text out
// of the generated operator.
std::string SearchOp(std::string_view type) {
    static constexpr std::string_view kOps[] = {"=", "<>", "!=", ">", "<", ">=", "<=", "LIKE"};
    for (auto op : kOps)
        if (type == op) return std::string(op);
    return {};
}

// Copies the computed members (PackageT, HasTimer, NeedValid, NeedSort, DictTypes) as they stand,
// so they must have been filled in before.
nlohmann::json Data(const AutoCodeStruct& r) {
    const std::string table = r.TableName.empty() ? record::Pluralize(record::SnakeCase(r.StructName)) : r.TableName;
    // Made an array explicitly, so that a request without fields gives an empty list and not null.
    nlohmann::json fields = nlohmann::json::array();
    for (const auto& f : r.Fields) {
        // An unknown type falls back to a string member, and is_string then holds for it too.
        const std::string value_type = CppType(f.FieldType).value_or("std::string");
        const bool is_string = value_type == "std::string";
        const bool is_time = f.FieldType == "time.Time";
        const bool is_bool = f.FieldType == "bool";
        const std::string op = SearchOp(f.FieldSearchType);
        const std::string comment = f.Comment.empty() ? f.FieldDesc : f.Comment;
        // The size counts only for strings and only as one to five digits: "255" passes, "10,2"
        // fails on the comma and "100000" on its length.
        const bool numeric_size = is_string && !f.DataTypeLong.empty() &&
                                  f.DataTypeLong.find_first_not_of("0123456789") == std::string::npos &&
                                  f.DataTypeLong.size() < 6;
        // Every inner pair starts with a string, so the JSON library builds an object from the
        // list. Members other than strings become std::optional, for example "int" gives
        // std::optional<std::int64_t>. A "LIKE" on such a member turns into "=", yet searchLike
        // stays true because it reads the operator before that change.
        fields.push_back({
            {"fieldName", f.FieldName},
            {"fieldType", f.FieldType},
            {"fieldJson",
             f.FieldJson.empty() ? record::KeyName(record::KeyStyle::LowerCamel, f.FieldName) : f.FieldJson},
            {"columnName", f.ColumnName.empty() ? record::SnakeCase(f.FieldName) : f.ColumnName},
            {"cppType", is_string ? value_type : "std::optional<" + value_type + ">"},
            {"isString", is_string},
            {"isTime", is_time},
            {"isBool", is_bool},
            {"isNumber", !is_string && !is_time && !is_bool},
            {"jsDefault", is_string ? "''"
                          : is_bool ? "false"
                          : is_time ? "null"
                                    : "0"},
            {"require", f.Require},
            {"sort", f.Sort},
            {"clearable", f.Clearable},
            {"dictType", f.DictType},
            {"hasSize", numeric_size},
            {"size", f.DataTypeLong},
            {"searchString", is_string && !op.empty()},
            {"searchValue", !is_string && !op.empty()},
            {"searchLike", op == "LIKE"},
            {"searchOp", is_string || op != "LIKE" ? op : "="},
            {"fieldDescComment", CommentText(f.FieldDesc)},
            {"fieldDescHtml", Html(f.FieldDesc)},
            {"commentLiteral", CppLiteral(comment)},
            {"errorTextLiteral", CppLiteral(f.ErrorText)},
        });
    }
    return {
        {"structName", r.StructName},
        {"tableName", r.TableName},
        {"table", table},
        {"packageName", r.PackageName},
        {"humpPackageName", r.HumpPackageName},
        {"abbreviation", r.Abbreviation},
        {"description", r.Description},
        {"descriptionComment", CommentText(r.Description.empty() ? r.StructName : r.Description)},
        {"descriptionLiteral", CppLiteral(r.Description)},
        {"autoCreateResource", r.AutoCreateResource},
        {"businessDB", r.BusinessDB},
        {"package", r.Package},
        {"packageT", r.PackageT},
        {"hasTimer", r.HasTimer},
        {"needValid", r.NeedValid},
        {"needSort", r.NeedSort},
        {"dictTypes", r.DictTypes},
        {"fields", fields},
    };
}

}  // namespace

// The match is exact, and plain "int" and "uint" become the 64-bit types. Nullopt lets a caller
// tell an unknown type from a string, a difference that Data gives up with its fallback.
std::optional<std::string> CppType(std::string_view t) {
    static const std::pair<std::string_view, std::string_view> kTypes[] = {
        {"string", "std::string"},   {"int", "std::int64_t"},     {"int8", "std::int8_t"},
        {"int16", "std::int16_t"},   {"int32", "std::int32_t"},   {"int64", "std::int64_t"},
        {"uint", "std::uint64_t"},   {"uint8", "std::uint8_t"},   {"uint16", "std::uint16_t"},
        {"uint32", "std::uint32_t"}, {"uint64", "std::uint64_t"}, {"bool", "bool"},
        {"float32", "float"},        {"float64", "double"},       {"time.Time", "record::Time"},
    };
    for (const auto& [name, type] : kTypes)
        if (t == name) return std::string(type);
    return std::nullopt;
}

std::optional<std::string> Render(std::string_view tpl, const AutoCodeStruct& request, std::string* error) {
    return text::RenderVerbatim(tpl, Data(request), error);
}

}  // namespace service::system::autocode
