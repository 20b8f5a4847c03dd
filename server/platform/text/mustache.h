#pragma once
// Mustache templates over JSON data: the pages' templates and the code generator's.
#include <kainjow/mustache.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// JSON as mustache data: objects, lists, texts and booleans as they are; null as false; numbers as their JSON text.
kainjow::mustache::data ToMustacheData(const nlohmann::json& j);

// Renders `tpl` with `data`, writing values as they are (no HTML escaping: the output is source code). Nullopt with
// the parser's or renderer's message in `error` when the template is malformed.
std::optional<std::string> RenderVerbatim(std::string_view tpl, const nlohmann::json& data, std::string* error);

}  // namespace text
