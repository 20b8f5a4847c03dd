/*
 * Works out, from a description of a record, the names and paths the code generator uses.
 * TrimSpace, CheckNames, Prepare and FillComputed tidy, check and complete the description;
 * OutputPath then turns a template's path into that of a generated file, and FinalPlace and
 * PreviewKey read that path back by the position of its segments. The segment order built by
 * OutputPath is therefore shared by all three and must change in all of them together.
 * InjectionPoints gives the lines to add to existing sources. Everything here only computes
 * values; no file is read or written.
 */
#include "service/system/auto_code_plan.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

namespace service::system::autocode {
namespace {

// The cast to unsigned char is needed because isspace is undefined for negative values, which
// bytes of UTF-8 text can be where char is signed.
std::string Trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// Takes letters, digits and underscores with no leading digit, and refuses an empty string.
// Reserved words pass; Prepare deals with those for the abbreviation.
bool IsIdentifier(std::string_view s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The parts are views into path, so its text must outlive them. Empty parts are kept: a//b gives
// a, an empty part and b, and an empty path gives one empty part, so the result has at least one
// element.
std::vector<std::string_view> Split(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

// The comparison is case-sensitive, as C++ is: class is reserved, Class is not. The set is built
// on the first call and holds views of literals, which last as long as the program.
bool IsReservedWord(std::string_view word) {
    static const std::set<std::string_view, std::less<>> kKeywords = {
        "alignas",     "alignof",   "and",        "and_eq",    "asm",      "auto",         "bitand",
        "bitor",       "bool",      "break",      "case",      "catch",    "char",         "char8_t",
        "char16_t",    "char32_t",  "class",      "compl",     "concept",  "const",        "consteval",
        "constexpr",   "constinit", "const_cast", "continue",  "co_await", "co_return",    "co_yield",
        "decltype",    "default",   "delete",     "do",        "double",   "dynamic_cast", "else",
        "enum",        "explicit",  "export",     "extern",    "false",    "float",        "for",
        "friend",      "goto",      "if",         "inline",    "int",      "long",         "mutable",
        "namespace",   "new",       "noexcept",   "not",       "not_eq",   "nullptr",      "operator",
        "or",          "or_eq",     "private",    "protected", "public",   "register",     "reinterpret_cast",
        "requires",    "return",    "short",      "signed",    "sizeof",   "static",       "static_assert",
        "static_cast", "struct",    "switch",     "template",  "this",     "thread_local", "throw",
        "true",        "try",       "typedef",    "typeid",    "typename", "union",        "unsigned",
        "using",       "virtual",   "void",       "volatile",  "wchar_t",  "while",        "xor",
        "xor_eq"};
    return kKeywords.contains(word);
}

// Raises the first character of each word and lowers the rest: "my SHOP" becomes "My Shop".
// Underscores and apostrophes belong to the word, so user_info becomes User_info. Bytes from 0x80
// up count as word characters too, which keeps a multi-byte character from starting a new word in
// its middle.
std::string TitleCase(std::string_view text) {
    std::string out(text);
    bool word_start = true;
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || u >= 0x80 || c == '_' || c == '\'') {
            c = static_cast<char>(word_start ? std::toupper(u) : std::tolower(u));
            word_start = false;
        } else {
            word_start = true;
        }
    }
    return out;
}

// Makes text fit for a single-line comment. A line break would push the remainder out into code,
// and a backslash at the end would join the following line to the comment, so breaks become spaces
// and trailing backslashes are removed along with trailing spaces.
std::string CommentText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n' || s[i] == '\r') {
            out += ' ';
        } else if (s.substr(i, 3) == "\xE2\x80\xA8" || s.substr(i, 3) == "\xE2\x80\xA9") {
            // The three bytes are the UTF-8 form of U+2028 or U+2029, the Unicode line and
            // paragraph separators. They become one space; the index moves on by two here and by
            // one in the loop header.
            out += ' ';
            i += 2;
        } else {
            out += s[i];
        }
    }
    while (!out.empty() && (out.back() == '\\' || std::isspace(static_cast<unsigned char>(out.back())))) out.pop_back();
    return out;
}

// Changes the description in place. CheckNames judges trimmed copies and leaves its argument
// alone, so the description must pass through here before its names are used, or a name accepted
// with spaces around it keeps them.
void TrimSpace(AutoCodeStruct& r) {
    for (std::string* s : {&r.StructName, &r.TableName, &r.PackageName, &r.HumpPackageName, &r.Abbreviation,
                           &r.Description, &r.BusinessDB, &r.Package}) {
        *s = Trimmed(*s);
    }
    for (auto& f : r.Fields) {
        for (std::string* s : {&f.FieldName, &f.FieldDesc, &f.FieldType, &f.FieldJson, &f.DataTypeLong, &f.Comment,
                               &f.ColumnName, &f.FieldSearchType, &f.DictType, &f.ErrorText}) {
            *s = Trimmed(*s);
        }
    }
}

// Stops at the first bad name and reports it as it was sent, spaces included. The five names in
// the table are required, since an empty one is not an identifier; the table name, JSON name and
// column name may be empty.
utils::Result<void> CheckNames(const AutoCodeStruct& r) {
    auto refuse = [](std::string_view what, std::string_view value) {
        return utils::Refusal(utils::ErrorKind::kInvalid,
                              std::string(what) + " 不是合法的标识符: " + std::string(value));
    };
    const std::pair<std::string_view, const std::string*> names[] = {
        {"package", &r.Package},       {"packageName", &r.PackageName},   {"humpPackageName", &r.HumpPackageName},
        {"structName", &r.StructName}, {"abbreviation", &r.Abbreviation},
    };
    for (const auto& [what, value] : names) {
        if (!IsIdentifier(Trimmed(*value))) return refuse(what, *value);
    }
    // A table name lands in SQL and in a record's description: a name, or a schema and a name.
    if (!r.TableName.empty()) {
        const std::string table = Trimmed(r.TableName);
        const std::size_t dot = table.find('.');
        // The split is at the first dot only: public.users passes, while a.b.c is refused because
        // b.c still holds a dot. With nothing before or after the dot, one half is empty and is
        // refused as well.
        const bool ok = dot == std::string::npos ? IsIdentifier(table)
                                                 : IsIdentifier(std::string_view(table).substr(0, dot)) &&
                                                       IsIdentifier(std::string_view(table).substr(dot + 1));
        if (!ok) return refuse("tableName", r.TableName);
    }
    for (const auto& f : r.Fields) {
        if (!IsIdentifier(Trimmed(f.FieldName))) return refuse("fieldName", f.FieldName);
        if (!f.FieldJson.empty() && !IsIdentifier(Trimmed(f.FieldJson))) return refuse("fieldJson", f.FieldJson);
        if (!f.ColumnName.empty() && !IsIdentifier(Trimmed(f.ColumnName))) return refuse("columnName", f.ColumnName);
    }
    return {};
}

// An abbreviation such as class becomes class_, so it can serve as a variable name. Running this
// twice changes nothing more, because neither class_ nor a name ending in test_ meets its
// condition again. It must come before OutputPath, which uses HumpPackageName for file names.
void Prepare(AutoCodeStruct& r) {
    if (IsReservedWord(r.Abbreviation)) r.Abbreviation += "_";
    if (r.HumpPackageName.ends_with("test")) r.HumpPackageName += "_";
    r.PackageT = TitleCase(r.Package);
}

void FillComputed(AutoCodeStruct& r) {
    // The set removes duplicates and sorts: fields with the types b, a, b give a, b. The output
    // therefore does not depend on the order of the fields.
    std::set<std::string> dicts;
    for (const auto& f : r.Fields) {
        if (!f.DictType.empty()) dicts.insert(f.DictType);
    }
    r.DictTypes.assign(dicts.begin(), dicts.end());
    for (const auto& f : r.Fields) {
        if (f.FieldType == "time.Time") {
            r.HasTimer = true;
            break;
        }
        if (f.Require) {
            r.NeedValid = true;
            break;
        }
        if (f.Sort) {
            r.NeedSort = true;
            break;
        }
    }
}

// Replaces the first %s only, as plain text, so other percent signs in a configured pattern have
// no effect. The pattern api/%s with shop gives api/shop; a pattern without %s comes back
// unchanged.
std::string Fill(const std::string& pattern, std::string_view value) {
    const std::size_t at = pattern.find("%s");
    if (at == std::string::npos) return pattern;
    return pattern.substr(0, at) + std::string(value) + pattern.substr(at + 2);
}

// Joins the parts with slashes and cleans the result as text, without looking at the disk: /srv,
// a/../b and c.h give /srv/b/c.h.
std::string JoinPath(std::initializer_list<std::string_view> parts) {
    std::string joined;
    for (std::string_view p : parts) {
        // Skipping empty parts keeps an empty root from putting a slash in front and making a
        // relative path absolute.
        if (p.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += p;
    }
    // Nothing to join gives an empty path, whereas parts that cancel out, such as a/.., give a
    // single dot at the end.
    if (joined.empty()) return {};
    // Clean: drop empty and "." parts, resolve ".." against what precedes it.
    const bool absolute = joined.front() == '/';
    std::vector<std::string_view> kept;
    for (std::string_view part : Split(joined)) {
        if (part.empty() || part == ".") continue;
        // A .. removes the part before it unless that is itself a kept .., so ../../x stays whole.
        // At the top of an absolute path it is dropped: /../x becomes /x.
        if (part == ".." && !kept.empty() && kept.back() != "..") {
            kept.pop_back();
        } else if (part == ".." && absolute) {
            continue;
        } else {
            kept.push_back(part);
        }
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) out += '/';
        out += kept[i];
    }
    return out.empty() ? "." : out;
}

// With PackageName order and HumpPackageName order_item, server/api.cpp.tpl goes to
// server/order/api/order_item.cpp under the output root, and web/api.js.tpl to
// web/order/api/order.js. The template's own name becomes a directory, which is how FinalPlace
// later tells an api file from a model file.
std::optional<std::string> OutputPath(std::string_view p, const AutoCodeStruct& r) {
    if (p == "readme.txt.tpl") return std::string(kOutputRoot) + "readme.txt";
    const std::size_t slash = p.rfind('/');
    // A template outside any directory has no output path, and neither has one whose name holds no
    // dot once .tpl is removed, such as server/api.tpl.
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view dir = p.substr(0, slash);
    std::string_view name = p.substr(slash + 1);
    if (name.ends_with(".tpl")) name.remove_suffix(4);
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view stem = name.substr(0, dot);
    // The extension starts at the first dot and keeps it, so it can be appended to the new file
    // name directly.
    const std::string_view ext = name.substr(dot);
    const bool source = ext == ".h" || ext == ".cpp";
    const std::string file = (source ? r.HumpPackageName : r.PackageName) + std::string(ext);
    return JoinPath({kOutputRoot, dir, r.PackageName, stem, file});
}

// Gives the place in the project for a generated file, or an empty string when no rule fits, which
// the caller must check for. With Package shop and the pattern api/%s,
// out/server/order/api/order_item.cpp goes to api/shop/order_item.cpp below the configured root
// and server directories.
std::string FinalPlace(std::string_view output_path, const AutoCodeStruct& r, const config::Autocode& c) {
    const std::vector<std::string_view> parts = Split(output_path);
    // The code below reads the second and third segments and the one before the last, so three are
    // the least it can work with.
    if (parts.size() < 3) return {};
    const std::string_view second = parts[1];
    const std::string_view last = parts.back();
    const std::string_view before_last = parts[parts.size() - 2];
    const std::string_view base = last;
    if (Contains(second, "server")) {
        // The tests look for a word anywhere in the segment and the first match wins, so their
        // order matters for a directory name containing two of the words.
        const std::string* dir = nullptr;
        if (Contains(before_last, "router")) {
            dir = &c.server_router;
        } else if (Contains(before_last, "api")) {
            dir = &c.server_api;
        } else if (Contains(before_last, "service")) {
            dir = &c.server_service;
        } else if (Contains(before_last, "model")) {
            dir = &c.server_model;
        } else if (Contains(before_last, "request")) {
            dir = &c.server_request;
        }
        if (!dir) return {};
        return JoinPath({c.root, c.server, Fill(*dir, r.Package), base});
    }
    if (Contains(second, "web")) {
        // Scripts are recognised by file name and go straight into the API directory, without the
        // package directory that forms and tables get.
        if (Contains(last, "js")) return JoinPath({c.root, c.web, c.web_api, base});
        const std::string_view package_dir = parts[2];
        if (Contains(before_last, "form")) {
            // Only the last extension is cut off: order.vue becomes orderForm.vue.
            const std::size_t dot = base.rfind('.');
            const std::string_view stem = dot == std::string_view::npos ? base : base.substr(0, dot);
            return JoinPath({c.root, c.web, c.web_form, package_dir, std::string(stem) + "Form.vue"});
        }
        if (Contains(before_last, "table")) return JoinPath({c.root, c.web, c.web_table, package_dir, base});
    }
    return {};
}

// Joins the second and fourth segments: out/server/order/api/order_item.cpp gives server-api. A
// missing segment counts as empty, so out/readme.txt gives readme.txt- with the dash kept.
std::string PreviewKey(std::string_view output_path) {
    const std::vector<std::string_view> parts = Split(output_path);
    const std::string_view second = parts.size() > 1 ? parts[1] : std::string_view();
    const std::string_view fourth = parts.size() > 3 ? parts[3] : std::string_view();
    return std::string(second) + "-" + std::string(fourth);
}

// Each entry holds a file, a name to look for in it and the line to add. For package shop and
// struct Order the first line is Entry<model::shop::Order>(), and the second
// shopRouter.OrderRouter.InitOrderRouter(private_group); with the names inserted exactly as given.
InjectionPointList InjectionPoints(const config::Autocode& c, std::string_view package, std::string_view struct_name) {
    const std::string p(package);
    const std::string s(struct_name);
    const std::string initialize = JoinPath({c.root, c.server, c.server_initialize});
    // The three enter.h paths fill the same configured patterns as FinalPlace, so for the same
    // package they lie beside the files moved there. A change to how one of them builds its
    // directory must be made in the other too.
    return {
        {JoinPath({initialize, "table_registry.cpp"}), "MysqlTables", "Entry<model::" + p + "::" + s + ">(),"},
        {JoinPath({initialize, "router.cpp"}), "Routers",
         p + "Router." + s + "Router.Init" + s + "Router(private_group);"},
        {JoinPath({c.root, c.server, Fill(c.server_api, p), "enter.h"}), "ApiGroup",
         p + "::" + s + "Api " + s + "Api;"},
        {JoinPath({c.root, c.server, Fill(c.server_router, p), "enter.h"}), "RouterGroup",
         p + "::" + s + "Router " + s + "Router;"},
        {JoinPath({c.root, c.server, Fill(c.server_service, p), "enter.h"}), "ServiceGroup",
         p + "::" + s + "Service " + s + "Service;"},
    };
}

}  // namespace service::system::autocode
