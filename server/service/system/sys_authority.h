#pragma once
// AuthorityService: the roles (table sys_authorities of the primary database), their menus, the roles whose data
// each may see, and their access rules; AuthorityBtnService: the buttons of a menu granted to a role.
#include <cstdint>
#include <string>
#include <vector>

#include "model/common/request/common.h"
#include "model/system/sys_authority.h"
#include "model/system/sys_authority_btn.h"
#include "service/page.h"
#include "utils/result.h"

namespace sql {
class Database;
}

namespace runtime {
class Facilities;
}

namespace service::system {

class UserStateStore;
class CasbinService;
class MenuService;

// The operations that change roles act for role `caller` (the signed-in user's): a role not listed in
// system.root-authorities acts only on the roles below it and grants only what it holds itself (authority_grant.h),
// refused with "无权操作该角色" or "无权授予超出自身的权限". A failed look-up is a failure whose answer shows no text,
// never "存在相同角色id".
// Replaces the menu set of role authority.AuthorityId by authority.SysBaseMenus (no rights checked).
utils::Result<void> SetRoleMenus(sql::Database& db, const model::system::SysAuthority& authority);

// The stored role of authority.AuthorityId with its data authority; not found when there is none.
utils::Result<model::system::SysAuthority> ReadAuthorityInfo(const runtime::Facilities& env,
                                                             const model::system::SysAuthority& authority);

class AuthorityService {
public:
    AuthorityService(const runtime::Facilities& env, UserStateStore& user_states, CasbinService& casbin, MenuService& menus)
        : env_(env), user_states_(user_states), casbin_(casbin), menus_(menus) {}

    // The parent must be the caller's role or below it (a root caller may create at the top, parent 0), the data
    // authority of the body within the caller's. Refused with "存在相同角色id" when the id is taken. In one
    // transaction: the role with the join rows of its body, then its menu set replaced by the dashboard menu
    // (DashboardMenu(), written first when no row has its id). Then the eight default access rules, for a lower
    // caller those it holds; their failure is not reported.
    utils::Result<model::system::SysAuthority> CreateAuthority(std::uint64_t caller,
                                                               model::system::SysAuthority authority);
    // A new role with the menus, button grants and access rules of `old_authority_id` (its data authority is the
    // request's own). The old role must be the caller's or below it and hold nothing the caller lacks; the new
    // role's parent and data authority are bounded as for create. The role, its menus and its buttons are written in
    // one transaction; when the rules cannot be given, the new role is deleted again and the rules' error returned.
    utils::Result<model::system::SysAuthority> CopyAuthority(std::uint64_t caller,
                                                             model::system::SysAuthority authority,
                                                             std::uint64_t old_authority_id);
    // Writes the non-empty columns of `authority` to the stored role of the same id (not found: nothing written);
    // menus, data authority and users are left as they are. The role must be below the caller, and a new parent
    // the caller's role or below it.
    utils::Result<model::system::SysAuthority> UpdateAuthority(std::uint64_t caller,
                                                               model::system::SysAuthority authority);
    // The role must be below the caller. Refused, in this order, with "该角色不存在", "此角色有用户正在使用禁止删除" (a
    // live user holds the role or acts as it) and "此角色存在子角色不允许删除". Then in one transaction the row, its
    // menu rows, its users' rows and its button grants go; after that its access rules. The data-authority rows are
    // left.
    utils::Result<void> DeleteAuthority(std::uint64_t caller, const model::system::SysAuthority& authority);
    // One page of top-level roles (parent 0), each with DataAuthorityId and its whole subtree; the error is that of
    // the last lookup of the walk.
    utils::Result<service::Page<model::system::SysAuthority>> GetAuthorityInfoList(const common::request::PageInfo& page);
    // The role with DataAuthorityId loaded.
    utils::Result<model::system::SysAuthority> GetAuthorityInfo(const model::system::SysAuthority& authority);
    // The role's data-authority set becomes exactly authority.DataAuthorityId. The role must be below the caller,
    // each listed role in the caller's own data authority or the caller's role or below.
    utils::Result<void> SetDataAuthority(std::uint64_t caller, const model::system::SysAuthority& authority);
    // The role's menu set becomes exactly authority.SysBaseMenus (join rows only; the menus are not written). No
    // check of any caller: MenuService::AddMenuAuthority makes them.
    utils::Result<void> SetMenuAuthority(const model::system::SysAuthority& authority);

private:
    // The delete proper, after the caller's check.
    utils::Result<void> DeleteRole(sql::Database& primary, std::uint64_t id);

private:
    const runtime::Facilities& env_;
    UserStateStore& user_states_;
    CasbinService& casbin_;
    MenuService& menus_;
};

class AuthorityBtnService {
public:
    AuthorityBtnService(const runtime::Facilities& env, CasbinService& casbin) : env_(env), casbin_(casbin) {}

    // The button ids the role holds on the menu, in the order read.
    utils::Result<std::vector<std::uint64_t>> GetAuthorityBtn(std::uint64_t authority_id, std::uint64_t menu_id);
    // In one transaction the role's buttons on the menu become exactly `selected` (none when empty). The role must
    // be below the caller, and the caller hold each selected button on that menu.
    utils::Result<void> SetAuthorityBtn(std::uint64_t caller, std::uint64_t authority_id, std::uint64_t menu_id,
                                        const std::vector<std::uint64_t>& selected);
    // Succeeds when no role holds the button; otherwise (or when the lookup fails) "此按钮正在被使用无法删除".
    // Nothing is deleted.
    utils::Result<void> CanRemoveAuthorityBtn(const std::string& button_id);

private:
    const runtime::Facilities& env_;
    CasbinService& casbin_;
};

}  // namespace service::system
