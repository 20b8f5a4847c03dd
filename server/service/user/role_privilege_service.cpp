/*
 * Each call picks the tenant administration database and runs a single query or insert inside
 * Capture, whose Result is the method's answer.
 */
#include "service/user/role_privilege_service.h"

#include "platform/sql/query.h"
#include "service/customer/tenant_db.h"
#include "service/found.h"

namespace service::user {

using model::user::RolePrivilege;
using service::customer::Capture;

utils::Result<RolePrivilege> RolePrivilegeService::GetRolePrivilege(std::uint64_t id) {
    auto& db = customer::ToolsDb(env_);
    // TryFirst may come back empty, so its answer passes through Found before it becomes the
    // Result.
    return Capture([&] { return Found(db.Model<RolePrivilege>().Where("id = ?", id).TryFirst()); });
}

utils::Result<RolePrivilege> RolePrivilegeService::GetRolePrivilegeByMaxConnects(std::int64_t max_connects) {
    auto& db = customer::ToolsDb(env_);
    return Capture([&] { return Found(db.Model<RolePrivilege>().Where("max_connects = ?", max_connects).TryFirst()); });
}

utils::Result<void> RolePrivilegeService::CreateVarnokRolePrivilege(RolePrivilege& privilege) {
    auto& db = customer::ToolsDb(env_);
    // The caller's own object goes to Create, not a copy.
    return Capture([&] { db.Model<RolePrivilege>().Create(privilege); });
}

}  // namespace service::user
