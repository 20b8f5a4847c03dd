#pragma once
// One button of a menu granted to a role.
#include <cstdint>

#include "model/system/sys_base_menu.h"

namespace model::system {

struct SysAuthorityBtn {
    std::uint64_t AuthorityId = 0;
    std::uint64_t SysMenuID = 0;
    std::uint64_t SysBaseMenuBtnID = 0;
    model::system::SysBaseMenuBtn SysBaseMenuBtn;

    static void Describe(record::Schema<SysAuthorityBtn>& s);
};

}  // namespace model::system
