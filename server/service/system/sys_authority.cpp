#include "service/system/sys_authority.h"

#include "global/global.h"
#include "platform/sql/query.h"
#include "service/capture.h"

namespace service::system {

using model::system::SysAuthority;
using model::system::SysBaseMenu;

utils::Result<void> AuthorityService::SetMenuAuthority(const SysAuthority& authority) {
    auto db = global::PrimaryDB();
    return Capture([&] {
        // A role that cannot be loaded still gets its join rows: the grant names the role by id alone.
        SysAuthority owner;
        owner.AuthorityId = authority.AuthorityId;
        db->Model<SysAuthority>().Association<SysBaseMenu>("SysBaseMenus", owner).Replace(authority.SysBaseMenus);
    });
}

}  // namespace service::system
