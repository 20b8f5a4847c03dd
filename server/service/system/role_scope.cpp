/*
 * Collects the roles a user holds and finds the first one outside a caller's reach. The two
 * functions are meant to be chained: the list from RolesOfUser can go straight into
 * FirstOutOfReach, where an empty result means that the whole list is within reach.
 */
#include "service/system/role_scope.h"

#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "service/stores.h"
#include "model/system/sys_authority.h"
#include "model/system/sys_user.h"
#include "platform/sql/query.h"
#include "service/capture.h"

namespace service::system {

using model::system::SysAuthority;
using model::system::SysUser;

utils::Result<std::vector<std::uint64_t>> RolesOfUser(const runtime::Facilities& env_, std::uint64_t user_id) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<std::vector<std::uint64_t>> {
        auto user = db->Model<SysUser>().Where("id = ?", user_id).Preload("Authorities").TryFirst();
        if (!user) return utils::NotFound(kRecordNotFound);
        // The current role comes first and may appear again from the role list; a repeat does not
        // change the outcome of the reach check.
        std::vector<std::uint64_t> roles{user->AuthorityId};
        for (const SysAuthority& a : user->Authorities) roles.push_back(a.AuthorityId);
        return roles;
    });
}

std::optional<std::uint64_t> FirstOutOfReach(const AuthorityReach& reach, const std::vector<std::uint64_t>& roles) {
    // An empty list yields no role and so counts as within reach.
    for (std::uint64_t role : roles)
        if (!reach.Within(role)) return role;
    return std::nullopt;
}

}  // namespace service::system
