#pragma once
// AuthorityService: the roles (table sys_authorities of the primary database), their menus, the roles whose data
// each may see, and their access rules; AuthorityBtnService: the buttons of a menu granted to a role.
#include <cstdint>
#include <string>
#include <vector>

#include "model/common/request/common.h"
#include "model/system/sys_authority.h"
#include "model/system/sys_authority_btn.h"
#include "utils/result.h"

namespace service::system {

// One page of top-level roles (each with its whole subtree) and the number of top-level roles.
struct AuthorityPage {
    std::vector<model::system::SysAuthority> list;
    std::int64_t total = 0;
};

class AuthorityService {
public:
    // Refused with "存在相同角色id" when the id is taken (or the lookup fails). In one transaction: the role with the
    // join rows of its body, then its menu set replaced by the dashboard menu (id 1, written first when no row has
    // that id). Then the eight default access rules; their failure is not reported.
    utils::Result<model::system::SysAuthority> CreateAuthority(model::system::SysAuthority authority);
    // A new role with the menus, button grants and access rules of `old_authority_id` (its data authority is the
    // request's own). The role, its menus and its buttons are written in one transaction; when the rules cannot be
    // given, the new role is deleted again (DeleteAuthority) and the rules' error returned.
    utils::Result<model::system::SysAuthority> CopyAuthority(model::system::SysAuthority authority,
                                                             std::uint64_t old_authority_id);
    // Writes the non-empty columns of `authority` to the stored role of the same id (not found: nothing written);
    // menus, data authority and users are left as they are.
    utils::Result<model::system::SysAuthority> UpdateAuthority(model::system::SysAuthority authority);
    // Refused, in this order, with "该角色不存在", "此角色有用户正在使用禁止删除" (a live user holds the role or acts
    // as it) and "此角色存在子角色不允许删除". Then in one transaction the row, its menu rows, its users' rows and its
    // button grants go; after that its access rules. The data-authority rows are left.
    utils::Result<void> DeleteAuthority(const model::system::SysAuthority& authority);
    // One page of top-level roles (parent 0), each with DataAuthorityId and its whole subtree; the error is that of
    // the last lookup of the walk.
    utils::Result<AuthorityPage> GetAuthorityInfoList(const common::request::PageInfo& page);
    // The role with DataAuthorityId loaded.
    utils::Result<model::system::SysAuthority> GetAuthorityInfo(const model::system::SysAuthority& authority);
    // The role's data-authority set becomes exactly authority.DataAuthorityId.
    utils::Result<void> SetDataAuthority(const model::system::SysAuthority& authority);
    // The role's menu set becomes exactly authority.SysBaseMenus (join rows only; the menus are not written).
    utils::Result<void> SetMenuAuthority(const model::system::SysAuthority& authority);
};

class AuthorityBtnService {
public:
    // The button ids the role holds on the menu, in the order read.
    utils::Result<std::vector<std::uint64_t>> GetAuthorityBtn(std::uint64_t authority_id, std::uint64_t menu_id);
    // In one transaction the role's buttons on the menu become exactly `selected` (none when empty).
    utils::Result<void> SetAuthorityBtn(std::uint64_t authority_id, std::uint64_t menu_id,
                                        const std::vector<std::uint64_t>& selected);
    // Succeeds when no role holds the button; otherwise (or when the lookup fails) "此按钮正在被使用无法删除".
    // Nothing is deleted.
    utils::Result<void> CanRemoveAuthorityBtn(const std::string& button_id);
};

}  // namespace service::system
