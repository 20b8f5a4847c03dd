#pragma once
// A role ("authority"): groups console users and carries their rights (menus, button grants, access rules, the
// roles whose data they may see). Its key is chosen by the caller. Roles form a tree through ParentId (0 at the
// top) and are deleted physically: DeletedAt is a plain column.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/system/sys_base_menu.h"
#include "platform/record/schema.h"

namespace model::system {

struct SysUser;

struct SysAuthority {
    record::Time CreatedAt{};
    record::Time UpdatedAt{};
    std::optional<record::Time> DeletedAt;
    std::uint64_t AuthorityId = 0;
    std::string AuthorityName;
    std::optional<std::uint64_t> ParentId;
    std::vector<SysAuthority> DataAuthorityId;
    std::optional<std::vector<SysAuthority>> Children;  // filled by the tree listing only
    std::vector<SysBaseMenu> SysBaseMenus;
    std::vector<SysUser> Users;
    std::string DefaultRouter;

    static void Describe(record::Schema<SysAuthority>& s);
};

// One menu granted to one role (the join rows of SysAuthority.SysBaseMenus).
struct SysAuthorityMenu {
    std::uint64_t MenuId = 0;
    std::uint64_t AuthorityId = 0;

    static void Describe(record::Schema<SysAuthorityMenu>& s);
};

}  // namespace model::system

// The user record completes the role's relation to its users.
#include "model/system/sys_user.h"
