#pragma once
// The code generator's plan for one request: the request's preparation, which template renders to which output
// path, where each output finally goes in the source tree, and the registration lines a moved module needs. Pure
// functions of the request and the autocode settings; the generator service does the file work.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/autocode.h"
#include "model/system/request/sys_auto_code.h"
#include "utils/result.h"

namespace service::system::autocode {

using model::system::request::AutoCodeStruct;

inline constexpr std::string_view kTemplateRoot = "resource/autocode_template";
inline constexpr std::string_view kOutputRoot = "autocode_template/";

// A keyword of the generated language (C++).
bool IsReservedWord(std::string_view word);

// "my shop" -> "My Shop": the first letter of each word upper case, the rest lower case.
std::string TitleCase(std::string_view text);

// Text for a generated "//" comment: one line that cannot reach into the next. Line breaks (CR, LF, and the
// U+2028/U+2029 separators that end a line in JavaScript) become blanks, and trailing backslashes and blanks are
// dropped (a backslash at the end of a line makes the next line part of the comment).
std::string CommentText(std::string_view text);

// Trims the white space around every text of the request and of its fields.
void TrimSpace(AutoCodeStruct& request);

// The names that become file names and identifiers must be identifiers: package, packageName, humpPackageName,
// structName, abbreviation and every field's name (and JSON and column names, which land in source text). A
// refusal names the field: "packageName 不是合法的标识符: ../x".
utils::Result<void> CheckNames(const AutoCodeStruct& request);

// The preparation after validation: a reserved abbreviation and a humpPackageName ending in "test" get "_";
// PackageT; then, on the request given, DictTypes and the first field's flag (HasTimer, NeedValid or NeedSort).
void Prepare(AutoCodeStruct& request);
void FillComputed(AutoCodeStruct& request);

// The output path of the template at `relative` (a path under the template root, with "/"), or nullopt when it has
// none.
std::optional<std::string> OutputPath(std::string_view relative, const AutoCodeStruct& request);

// The final place in the source tree of an output path; empty when it has none.
std::string FinalPlace(std::string_view output_path, const AutoCodeStruct& request, const config::Autocode& paths);

// The preview's section name of an output path: its second and fourth parts joined by "-" ("server-api").
std::string PreviewKey(std::string_view output_path);

// A directory setting ("/api/v1/%s") with `value` in place of its one "%s".
std::string Fill(const std::string& pattern, std::string_view value);

// The path join that cleans doubled separators and "." parts.
std::string JoinPath(std::initializer_list<std::string_view> parts);

// One registration line of a moved module: the file it goes into, the function whose markers it goes between
// (when the file defines one of that name), and the line.
struct InjectionPoint {
    std::string file;
    std::string scope;
    std::string line;
};
using InjectionPointList = std::vector<InjectionPoint>;

// The five registration lines of the module `struct_name` of `package` (C++ statements and members):
//   initialize/table_registry.cpp  MysqlTables   Entry<model::p::S>(),
//   initialize/router.cpp          Routers       pRouter.SRouter.InitSRouter(private_group);
//   api/v1/p/enter.h               ApiGroup      p::SApi SApi;
//   router/p/enter.h               RouterGroup   p::SRouter SRouter;
//   service/p/enter.h              ServiceGroup  p::SService SService;
InjectionPointList InjectionPoints(const config::Autocode& paths, std::string_view package,
                                   std::string_view struct_name);

}  // namespace service::system::autocode
