/*
 * Converts JSON into mustache data by recursion and renders a template over it, handing failures
 * back as nullopt plus an optional message.
 */
#include "platform/text/mustache.h"

namespace text {

kainjow::mustache::data ToMustacheData(const nlohmann::json& j) {
    using kainjow::mustache::data;
    switch (j.type()) {
        case nlohmann::json::value_t::object: {
            data d{data::type::object};
            for (auto it = j.begin(); it != j.end(); ++it) d.set(it.key(), ToMustacheData(it.value()));
            return d;
        }
        case nlohmann::json::value_t::array: {
            data d{data::type::list};
            for (const auto& v : j) d.push_back(ToMustacheData(v));
            return d;
        }
        case nlohmann::json::value_t::string:
            return data(j.get<std::string>());
        case nlohmann::json::value_t::boolean:
            return data(j.get<bool>());
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            return data(false);
        default:
            // Numbers land here, 42 as "42"; strings have their own case because dump() would put
            // quotes around them.
            return data(j.dump());
    }
}

std::optional<std::string> RenderVerbatim(std::string_view tpl, const nlohmann::json& data, std::string* error) {
    kainjow::mustache::mustache m{std::string(tpl)};
    if (!m.is_valid()) {
        if (error) *error = m.error_message();
        return std::nullopt;
    }
    // Has to be set before render(), or the default escape would turn "&" into "&amp;".
    m.set_custom_escape([](const std::string& s) { return s; });
    std::string out = m.render(ToMustacheData(data));
    // Second check: parse errors show right after construction, errors met while rendering only
    // now.
    if (!m.is_valid()) {
        if (error) *error = m.error_message();
        return std::nullopt;
    }
    return out;
}

}  // namespace text
