#include "service/customer/role_assign_service.h"

#include "platform/sql/query.h"
#include "service/customer/tenant_db.h"

namespace service::customer {

using model::customer::RoleAssign;

utils::Result<RoleAssign> RoleAssignService::GetRoleAssignUid(std::uint64_t user_id) {
    auto& db = ToolsDb(env_);
    return Capture([&] { return db.Model<RoleAssign>().Where("user_id = ?", user_id).First(); });
}

utils::Result<void> RoleAssignService::CreateRoleAssign(RoleAssign& assign) {
    auto& db = ToolsDb(env_);
    return Capture([&] { db.Model<RoleAssign>().Create(assign); });
}

utils::Result<void> RoleAssignService::UpdateRoleAssign(const RoleAssign& assign) {
    auto& db = ToolsDb(env_);
    return Capture([&] {
        db.Model<RoleAssign>().Where("user_id = ?", assign.UserId).First();
        db.Model<RoleAssign>().Where("user_id = ?", assign.UserId).UpdateNonZero(assign);
    });
}

}  // namespace service::customer
