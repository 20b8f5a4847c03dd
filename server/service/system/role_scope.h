#pragma once
// Which console users a caller may manage and which roles it may hand out: those within the reach of the caller's
// current role (the role itself and the roles below it in the role tree; every role for a root role, see
// AuthorityReach). A user is within reach when every role it holds, its current one included, is. Without this
// bound a role allowed to register or edit users could make any user, itself included, an administrator.
#include <cstdint>
#include <optional>
#include <vector>

#include "service/system/authority_reach.h"
#include "utils/result.h"

namespace runtime {
class Facilities;
}

namespace service::system {

// The roles a live user holds: its current role and its role list. Not found when there is no such user.
utils::Result<std::vector<std::uint64_t>> RolesOfUser(const runtime::Facilities& env, std::uint64_t user_id);

// The first of `roles` outside `reach`, if any.
std::optional<std::uint64_t> FirstOutOfReach(const AuthorityReach& reach, const std::vector<std::uint64_t>& roles);

}  // namespace service::system
