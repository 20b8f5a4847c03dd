#pragma once
// The members of the tenant record family: everything that differs between the eight records' handlers and
// routes. Each lives for the process.
#include "api/v1/customer/record_family.h"
#include "model/customer/play_log.h"
#include "model/customer/role_assign.h"
#include "model/customer/user_consumption.h"
#include "model/customer/user_schema.h"
#include "model/customer/user_token.h"
#include "model/customer/varnok_email.h"
#include "model/customer/varnok_user.h"
#include "model/user/role_privilege.h"

namespace v1::customer {

extern const FamilyMember<model::customer::VarnokUser> kVarnokUser;
extern const FamilyMember<model::customer::RoleAssign> kRoleAssign;
extern const FamilyMember<model::customer::VarnokEmail> kVarnokEmail;
extern const FamilyMember<model::customer::UserToken> kUserToken;
extern const FamilyMember<model::customer::UserSchema> kUserSchema;
extern const FamilyMember<model::customer::UserConsumption> kUserConsumption;
extern const FamilyMember<model::customer::PlayLog> kPlayLog;
extern const FamilyMember<model::user::RolePrivilege> kRolePrivilege;

}  // namespace v1::customer
