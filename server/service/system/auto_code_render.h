#pragma once
// What the code generator's templates see, and rendering one template with it.
#include <optional>
#include <string>
#include <string_view>

#include "model/system/request/sys_auto_code.h"

namespace service::system::autocode {

// The C++ member type of a field type the dictionaries offer (string, int and its sized kinds, uint…, bool,
// float32/float64, time.Time); nullopt for any other.
std::optional<std::string> CppType(std::string_view field_type);

// Renders a template with the prepared request: its own keys (structName, package, fields …), the computed ones
// (packageT, hasTimer, needValid, needSort, dictTypes) and per field its C++ type, JSON key and column (derived from
// the field name when not given), search operator and texts escaped for the place they land in (comments, C++
// string literals, HTML). Nullopt with the reason in `error` for a malformed template.
std::optional<std::string> Render(std::string_view tpl, const model::system::request::AutoCodeStruct& request,
                                  std::string* error);

}  // namespace service::system::autocode
