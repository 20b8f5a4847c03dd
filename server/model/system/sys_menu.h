#pragma once
// A role's view of a base menu (read from sys_base_menus): the menu with its id as text, its children among the
// role's menus, the buttons the menu declares (`MenuBtn`) and those the role holds on it (button name -> role id;
// null when none).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/system/sys_base_menu.h"

namespace model::system {

struct SysMenu : SysBaseMenu {
    std::string MenuId;
    std::uint64_t AuthorityId = 0;
    std::optional<std::vector<SysMenu>> Children;  // hides the base menu's children
    std::optional<std::map<std::string, std::uint64_t>> Btns;

    static void Describe(record::Schema<SysMenu>& s);
};

}  // namespace model::system
