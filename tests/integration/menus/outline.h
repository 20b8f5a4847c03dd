#pragma once
// A menu tree in an answer as one line of text, so a test states the whole expected tree at once.
#include <nlohmann/json.hpp>
#include <string>

namespace menutest {

// The shape of a menu tree in an answer: "name{button:role}<button>[child,child]" per menu, in answer order.
// `{...}` is a role's button map (absent when null), `<...>` a base menu's buttons, `[...]` the children (absent
// when null; an empty list shows as "[]", which no expected outline contains).
inline std::string Outline(const nlohmann::json& menus) {
    std::string out;
    for (const auto& m : menus) {
        if (!out.empty()) out += ",";
        out += m.value("name", "?");
        if (m.contains("btns") && m["btns"].is_object()) {
            std::string b;
            for (const auto& [name, role] : m["btns"].items()) b += (b.empty() ? "" : ",") + name + ":" + role.dump();
            out += "{" + b + "}";
        }
        if (m.contains("menuBtn") && !m["menuBtn"].empty()) {
            std::string b;
            for (const auto& btn : m["menuBtn"]) b += (b.empty() ? "" : ",") + btn.value("name", "?");
            out += "<" + b + ">";
        }
        if (!m.contains("children")) {
            out += "(no children key)";
        } else if (!m["children"].is_null()) {
            out += "[" + Outline(m["children"]) + "]";
        }
    }
    return out;
}

}  // namespace menutest
