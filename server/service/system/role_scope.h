#pragma once
// Which roles a console role may hand out or act on: itself and the roles whose data it may see. Every new role may
// register users and edit users (its default access rules); without this bound it could make any user, itself
// included, an administrator.
#include <cstdint>
#include <set>
#include <vector>

#include "utils/result.h"

namespace service::system {

utils::Result<std::set<std::uint64_t>> GrantableRoles(std::uint64_t authority_id);

// The roles a live user holds: its current role and its role list. Not found when there is no such user.
utils::Result<std::vector<std::uint64_t>> RolesOfUser(std::uint64_t user_id);

}  // namespace service::system
