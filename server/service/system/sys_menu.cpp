#include "service/system/sys_menu.h"

#include <string>

#include "global/global.h"
#include "model/system/sys_authority.h"
#include "platform/sql/query.h"
#include "service/capture.h"
#include "service/system/sys_authority.h"

namespace service::system {

using model::system::SysAuthority;
using model::system::SysAuthorityMenu;
using model::system::SysMenu;

utils::Result<void> MenuService::AddMenuAuthority(const std::vector<model::system::SysBaseMenu>& menus,
                                                  std::uint64_t authority_id) {
    SysAuthority authority;
    authority.AuthorityId = authority_id;
    authority.SysBaseMenus = menus;
    return AuthorityService{}.SetMenuAuthority(authority);
}

utils::Result<std::vector<SysMenu>> MenuService::GetMenuAuthority(std::uint64_t authority_id) {
    auto db = global::PrimaryDB();
    return Capture([&] {
        auto ids = db->Model<SysAuthorityMenu>()
                       .Where("sys_authority_authority_id = ?", authority_id)
                       .Pluck<std::uint64_t>("sys_base_menu_id");
        std::vector<SysMenu> menus;
        if (ids.empty()) return menus;
        menus = db->Model<SysMenu>().Where("id IN ?", ids).Order("sort").OmitAssociations().Find();
        for (auto& m : menus) {
            m.MenuId = std::to_string(m.ID);
            m.AuthorityId = authority_id;
        }
        return menus;
    });
}

}  // namespace service::system
