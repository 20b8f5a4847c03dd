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
    // Refused with "存在相同角色id" when the id is taken; the new role gets the default menu and access rules.
    utils::Result<model::system::SysAuthority> CreateAuthority(model::system::SysAuthority authority);
    // A new role with the menus, button grants and access rules of `old_authority_id`.
    utils::Result<model::system::SysAuthority> CopyAuthority(model::system::SysAuthority authority,
                                                             std::uint64_t old_authority_id);
    // Writes the non-empty fields of `authority` to the stored role of the same id.
    utils::Result<model::system::SysAuthority> UpdateAuthority(model::system::SysAuthority authority);
    utils::Result<void> DeleteAuthority(const model::system::SysAuthority& authority);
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
    utils::Result<std::vector<std::uint64_t>> GetAuthorityBtn(std::uint64_t authority_id, std::uint64_t menu_id);
    utils::Result<void> SetAuthorityBtn(std::uint64_t authority_id, std::uint64_t menu_id,
                                        const std::vector<std::uint64_t>& selected);
    utils::Result<void> CanRemoveAuthorityBtn(const std::string& button_id);
};

}  // namespace service::system
