#pragma once
// Role assignments of tenant accounts. The table has no id: rows are addressed by user_id.
#include <cstdint>

#include "model/customer/role_assign.h"
#include "runtime/facilities.h"
#include "utils/result.h"

namespace service::customer {

class RoleAssignService {
public:
    explicit RoleAssignService(const runtime::Facilities& env) : env_(env) {}

    // "user_id = ?", first (ordered by user_id).
    utils::Result<model::customer::RoleAssign> GetRoleAssignUid(std::uint64_t user_id);
    utils::Result<void> CreateRoleAssign(model::customer::RoleAssign& assign);
    // Reads the first row of assign.UserId (missing: not_found), then writes assign's non-empty fields to every
    // live row of that user_id.
    utils::Result<void> UpdateRoleAssign(const model::customer::RoleAssign& assign);

private:
    const runtime::Facilities& env_;
};

}  // namespace service::customer
