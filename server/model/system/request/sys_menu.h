#pragma once
// The body of /menu/addMenuAuthority: the role's whole menu set.
#include <cstdint>
#include <vector>

#include "model/system/sys_base_menu.h"

namespace model::system::request {

struct AddMenuAuthorityInfo {
    std::vector<SysBaseMenu> Menus;  // only the ids are used
    std::uint64_t AuthorityId = 0;

    static void Describe(record::Schema<AddMenuAuthorityInfo>& s) {
        s.Name("AddMenuAuthorityInfo");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Nested("Menus", &AddMenuAuthorityInfo::Menus);
        s.Field("AuthorityId", &AddMenuAuthorityInfo::AuthorityId);
    }
};

}  // namespace model::system::request
