/*
 * Reads, creates and updates role assignments by running queries on the tools database inside
 * Capture, whose utils::Result goes back to the caller.
 */
#include "service/customer/role_assign_service.h"

#include "platform/sql/query.h"
#include "service/customer/tenant_db.h"
#include "service/found.h"

namespace service::customer {

using model::customer::RoleAssign;

utils::Result<RoleAssign> RoleAssignService::GetRoleAssignUid(std::uint64_t user_id) {
    auto& db = ToolsDb(env_);
    return Capture([&] { return Found(db.Model<RoleAssign>().Where("user_id = ?", user_id).TryFirst()); });
}

utils::Result<void> RoleAssignService::CreateRoleAssign(RoleAssign& assign) {
    auto& db = ToolsDb(env_);
    return Capture([&] { db.Model<RoleAssign>().Create(assign); });
}

utils::Result<void> RoleAssignService::UpdateRoleAssign(const RoleAssign& assign) {
    auto& db = ToolsDb(env_);
    return Capture([&]() -> utils::Result<void> {
        if (!db.Model<RoleAssign>().Where("user_id = ?", assign.UserId).TryFirst()) return RowNotFound();
        // Zero or empty fields of `assign` leave the stored values alone, so this call cannot
        // reset a column to zero, false or an empty text.
        db.Model<RoleAssign>().Where("user_id = ?", assign.UserId).UpdateNonZero(assign);
        return {};
    });
}

}  // namespace service::customer
