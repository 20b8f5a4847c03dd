/*
 * Wraps menu trees and a single menu for the client. Both tree answers use the key "menus", but
 * their elements differ: SysMenu adds the buttons a role holds, while SysBaseMenu lists the roles
 * holding the menu.
 */
#pragma once
// Answers of the menu endpoints.
#include <vector>

#include "model/system/sys_base_menu.h"
#include "model/system/sys_menu.h"

namespace model::system::response {

// A role's menu tree.
struct SysMenusResponse {
    std::vector<SysMenu> Menus;

    static void Describe(record::Schema<SysMenusResponse>& s) {
        s.Name("SysMenusResponse");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        // The nodes carry their own children, so this list needs only the top level of the tree.
        s.Nested("Menus", &SysMenusResponse::Menus);
    }
};

// The whole base-menu tree.
struct SysBaseMenusResponse {
    std::vector<SysBaseMenu> Menus;

    static void Describe(record::Schema<SysBaseMenusResponse>& s) {
        s.Name("SysBaseMenusResponse");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Nested("Menus", &SysBaseMenusResponse::Menus);
    }
};

// One base menu under the key "menu", in the singular, unlike the two list answers.
struct SysBaseMenuResponse {
    SysBaseMenu Menu;

    static void Describe(record::Schema<SysBaseMenuResponse>& s) {
        s.Name("SysBaseMenuResponse");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Nested("Menu", &SysBaseMenuResponse::Menu);
    }
};

}  // namespace model::system::response
