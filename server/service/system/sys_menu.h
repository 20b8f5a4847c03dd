#pragma once
// MenuService: the console's navigation as trees of base menus (table sys_base_menus of the primary database) and
// the menus granted to each role; BaseMenuService: one base menu with its parameters and buttons.
#include <cstdint>
#include <vector>

#include "model/system/sys_base_menu.h"
#include "model/system/sys_menu.h"
#include "utils/result.h"

namespace runtime {
class Facilities;
}

namespace service::system {

class CasbinService;

// The menu every role opens first (base menu 1): the seed's first row and the one menu a new role is given.
model::system::SysBaseMenu DashboardMenu();

class MenuService {
public:
    MenuService(const runtime::Facilities& env, CasbinService& casbin) : env_(env), casbin_(casbin) {}

    // The role's menus as a tree (roots: ParentId "0"), each with its parameters and the buttons the role holds on
    // it; a menu whose parent is not granted to the role is left out. Menus are read in ascending sort.
    utils::Result<std::vector<model::system::SysMenu>> GetMenuTree(std::uint64_t authority_id);
    // The whole base-menu tree, for the paged list (whose total is always 0: the tree is not paged).
    utils::Result<std::vector<model::system::SysBaseMenu>> GetInfoList();
    // The whole base-menu tree (with buttons and parameters).
    utils::Result<std::vector<model::system::SysBaseMenu>> GetBaseMenuTree();
    // Refused with "存在重复name，请修改name" when a live menu has the name; writes the menu with its parameters and
    // buttons (nothing else the request carries, such as roles or children).
    utils::Result<void> AddBaseMenu(model::system::SysBaseMenu menu);
    // For role `caller`: the role's menu set becomes exactly `menus`. Refused with "无权操作该角色" unless the caller
    // administers the role, and "无权授予超出自身的权限" when a menu is not one of the caller's (a root role is not
    // limited).
    utils::Result<void> AddMenuAuthority(std::uint64_t caller, const std::vector<model::system::SysBaseMenu>& menus,
                                         std::uint64_t authority_id);
    // The role's live menus ordered by sort, flat, each with MenuId and AuthorityId set (no parameters, no tree).
    utils::Result<std::vector<model::system::SysMenu>> GetMenuAuthority(std::uint64_t authority_id);

private:
    const runtime::Facilities& env_;
    CasbinService& casbin_;
};

class BaseMenuService {
public:
    explicit BaseMenuService(const runtime::Facilities& env)
        : env_(env) {}

    // Refused with "此菜单存在子菜单不可删除" while a live menu names it as parent. Soft-deletes the menu, its
    // parameters and buttons, and removes the roles' button grants on it and its role links, all or nothing.
    utils::Result<void> DeleteBaseMenu(std::uint64_t id);
    // Rewrites the menu's columns (false, zero and empty values included) and replaces its parameters and buttons
    // by the given ones; an entry carrying an ID keeps it, so the roles' grants of that button stay valid. A new
    // name that another live menu has is refused with "存在相同name修改失败". All or nothing.
    utils::Result<void> UpdateBaseMenu(model::system::SysBaseMenu menu);
    // The menu with MenuBtn and Parameters.
    utils::Result<model::system::SysBaseMenu> GetBaseMenuById(std::uint64_t id);

private:
    const runtime::Facilities& env_;
};

}  // namespace service::system
