/*
 * Maps a role's view of a menu onto the base-menu table and adds members that are not stored
 * there. Shared columns come from the same helper as for SysBaseMenu; the granted buttons pass
 * through a pair of functions that turn the map into JSON text and back.
 */
#include "model/system/sys_menu.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/system/menu_columns.h"

namespace model::system {

namespace {

// Keeps "no map" and "empty map" apart: the first gives null, the second {}. A map with add held
// by role 888 gives {"add":888}.
std::string EncodeBtns(const std::optional<std::map<std::string, std::uint64_t>>& btns) {
    if (!btns) return "null";
    // Made an object explicitly, since a default json value is null and an empty map would then be
    // written as null.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const auto& [name, role] : *btns) j[name] = role;
    return j.dump();
}

// The inverse of EncodeBtns. Malformed or empty text makes parse throw, and a value of the wrong
// type makes get throw; only a literal null yields nullopt.
std::optional<std::map<std::string, std::uint64_t>> DecodeBtns(std::string_view text) {
    auto j = nlohmann::json::parse(text);
    if (j.is_null()) return std::nullopt;
    return j.get<std::map<std::string, std::uint64_t>>();
}

}  // namespace

void SysMenu::Describe(record::Schema<SysMenu>& s) {
    s.Name("SysMenu");
    // Set by hand because the rows are those of SysBaseMenu and not of a table of its own.
    s.Table("sys_base_menus");
    s.Base<global::DoModel>();
    detail::MenuColumns(s);
    // The column "-" marks a value that is filled in by code and not read from the table.
    s.Field("MenuId", &SysMenu::MenuId).Column("-").Json("menuId");
    s.Field("AuthorityId", &SysMenu::AuthorityId).Column("-").Json("-");
    s.Nested("Children", &SysMenu::Children).Json("children");
    // The cast is needed because &SysMenu::Parameters has the type of a pointer into SysBaseMenu,
    // where the member is declared, and would not match a schema of SysMenu.
    s.template HasMany<std::vector<SysBaseMenuParameter>>(
         "Parameters", static_cast<std::vector<SysBaseMenuParameter> SysMenu::*>(&SysMenu::Parameters),
         "sys_base_menu_id")
        .Json("parameters");
    // The buttons the menu declares: the console restricts only these to the roles holding them (`btns`).
    s.template HasMany<std::vector<SysBaseMenuBtn>>(
         "MenuBtn", static_cast<std::vector<SysBaseMenuBtn> SysMenu::*>(&SysMenu::MenuBtn), "sys_base_menu_id")
        .Json("menuBtn");
    s.Custom("Btns", &SysMenu::Btns, &EncodeBtns, &DecodeBtns).Column("-").Json("btns");
}

}  // namespace model::system
