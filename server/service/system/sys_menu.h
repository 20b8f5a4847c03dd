#pragma once
// MenuService: the console's navigation as trees of base menus (table sys_base_menus of the primary database) and
// the menus granted to each role; BaseMenuService: one base menu with its parameters and buttons.
#include <cstdint>
#include <vector>

#include "model/system/sys_base_menu.h"
#include "model/system/sys_menu.h"
#include "utils/result.h"

namespace service::system {

class MenuService {
public:
    // The role's menus as a tree, each with the buttons the role holds on it.
    utils::Result<std::vector<model::system::SysMenu>> GetMenuTree(std::uint64_t authority_id);
    // The whole base-menu tree (with buttons and parameters); a failed read returns what was read with the error.
    utils::Result<std::vector<model::system::SysBaseMenu>> GetBaseMenuTree();
    // Refused with "存在重复name，请修改name" when a live menu has the name; writes parameters and buttons too.
    utils::Result<void> AddBaseMenu(model::system::SysBaseMenu menu);
    // The role's menu set becomes exactly `menus`.
    utils::Result<void> AddMenuAuthority(const std::vector<model::system::SysBaseMenu>& menus,
                                         std::uint64_t authority_id);
    // The role's live menus ordered by sort, flat, each with MenuId and AuthorityId set (no parameters, no tree).
    utils::Result<std::vector<model::system::SysMenu>> GetMenuAuthority(std::uint64_t authority_id);
};

class BaseMenuService {
public:
    utils::Result<void> DeleteBaseMenu(std::uint64_t id);
    utils::Result<void> UpdateBaseMenu(const model::system::SysBaseMenu& menu);
    // The menu with MenuBtn and Parameters.
    utils::Result<model::system::SysBaseMenu> GetBaseMenuById(std::uint64_t id);
};

}  // namespace service::system
