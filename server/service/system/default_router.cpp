/*
 * Judges a role's default menu in two reads: the grant table gives the ids of the role's menus,
 * then the menu table is asked for a row that has the default's name and one of those ids. The
 * result goes into the user object passed in, and nothing is written to the database.
 */
#include "service/system/default_router.h"

#include <cstdint>
#include <exception>
#include <vector>

#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "service/stores.h"
#include "model/system/sys_authority.h"
#include "model/system/sys_base_menu.h"
#include "platform/sql/query.h"

namespace service::system {

using model::system::SysAuthorityMenu;
using model::system::SysBaseMenu;

void UserAuthorityDefaultRouter(const runtime::Facilities& env_, model::system::SysUser& user) {
    auto db = env_.PrimaryDB();
    if (!db) return;
    std::vector<std::uint64_t> ids;
    try {
        ids = db->Model<SysAuthorityMenu>()
                  .Where("sys_authority_authority_id = ?", user.AuthorityId)
                  .Pluck<std::uint64_t>("sys_base_menu_id");
    } catch (const std::exception&) {
        // Without the list of grants the default cannot be judged, so it stays as it was.
        return;
    }
    bool found = false;
    // A role with no grants skips the second read; found stays false and the default becomes 404.
    if (!ids.empty()) {
        try {
            found = db->Model<SysBaseMenu>()
                        .Where("name = ? AND id IN ?", user.Authority.DefaultRouter, ids)
                        .TryFirst()
                        .has_value();
        } catch (const std::exception&) {
            found = false;
        }
    }
    if (!found) user.Authority.DefaultRouter = "404";
}

}  // namespace service::system
