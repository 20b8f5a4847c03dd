#pragma once
// The connection-limit roles of the cluster and their privileges, in the tenant administration database.
#include <cstdint>

#include "model/user/role_privilege.h"
#include "runtime/facilities.h"
#include "utils/result.h"

namespace service::user {

class RolePrivilegeService {
public:
    explicit RolePrivilegeService(const runtime::Facilities& env) : env_(env) {}

    // "id = ?", first.
    utils::Result<model::user::RolePrivilege> GetRolePrivilege(std::uint64_t id);
    // The role that carries connection limit n: "max_connects = ?", first.
    utils::Result<model::user::RolePrivilege> GetRolePrivilegeByMaxConnects(std::int64_t max_connects);
    // Inserts; a zero ID gets a new one.
    utils::Result<void> CreateVarnokRolePrivilege(model::user::RolePrivilege& privilege);

private:
    const runtime::Facilities& env_;
};

}  // namespace service::user
