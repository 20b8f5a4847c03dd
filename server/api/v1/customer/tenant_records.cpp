/*
 * Defines the data that turns the generic RecordFamilyApi into concrete tenant record endpoints,
 * plus the hook that hashes passwords before a user is written. Each object gives a path segment,
 * six route names in Route order, the query key for find, the answer key and the service rules;
 * rules left out keep the defaults of FamilyRules. The header must stay included here: without its
 * extern declarations these const objects would be private to this source.
 */
#include "api/v1/customer/tenant_records.h"

#include <string>
#include <utility>

#include "utils/bcrypt.h"

namespace v1::customer {

namespace {

using namespace model::customer;
using model::user::RolePrivilege;
using service::customer::FamilyRules;
using service::customer::UpdateMode;

// A tenant password written from the console is stored as sign-up stores it: as a bcrypt hash. A value that is
// already one (an edit that sends the stored hash back) is kept.
utils::Result<void> HashTenantPassword(VarnokUser& user) {
    // An empty password passes through unhashed. Without the bcrypt test, a stored hash sent back
    // by an edit would be hashed again and the tenant's real password would stop matching.
    if (user.Password.empty() || utils::IsBcryptHash(user.Password)) return {};
    auto hash = utils::BcryptHash(user.Password);
    if (!hash) return hash.error();
    // The record is changed in place, which is how the hash gets into the write that follows.
    user.Password = std::move(*hash);
    return {};
}

}  // namespace

// The members, in the order their routes are registered. Everything that differs between them is here.
const FamilyMember<VarnokUser> kVarnokUser{
    "varnokUser",
    {"createVarnokUser", "deleteVarnokUser", "deleteVarnokUserByIds", "UpdateUser", "findVarnokUser",
     "getVarnokUserList"},
    "ID",
    "revarnokUser",
    FamilyRules<VarnokUser>{.delete_reads_first = true,
                            .list_filters = {{"name", "name"}, {"userTag", "user_tag"}},
                            .before_write = HashTenantPassword}};

// Find reads userId here, so userId=42 reaches the service as id 42. The update mode works by
// user, and the user_id function tells the generic code which field of RoleAssign holds that user.
const FamilyMember<RoleAssign> kRoleAssign{
    "RoleAssign",
    {"CreateRoleAssign", "deleteVarnokRoleAssign", "DeleteRoleAssignByIds", "UpdateRoleAssign", "FindRoleAssign",
     "GetRoleAssignList"},
    "userId",
    "revarnokRoleAssign",
    FamilyRules<RoleAssign>{.has_primary_key = false,
                            .update = UpdateMode::kNonZeroByUser,
                            .user_id = [](const RoleAssign& r) { return r.UserId; }}};

const FamilyMember<VarnokEmail> kVarnokEmail{
    "varnokEmail",
    {"CreateEmail", "DeleteEmail", "DeleteEmailByIds", "UpdateEmail", "FindEmail", "GetEmailList"},
    "ID",
    "revarnokEmail",
    {}};

// Neither the route names nor the answer key can be derived from the group UserToken, so each is
// spelled out and has to be changed by itself.
const FamilyMember<UserToken> kUserToken{
    "UserToken",
    {"CreateUserToken", "deleteUserToken", "deleteUserTokenByIds", "UpdateVarnokUserToken", "findVarnokAwsUserToken",
     "getVarnokAwsUserTokenList"},
    "ID",
    "revarnokAwsUserToken",
    {}};

const FamilyMember<UserSchema> kUserSchema{
    "UserSchema",
    {"CreateUserSchema", "DeleteUserSchema", "DeleteUserSchemaByIds", "UpdateUserSchema", "FindUserSchema",
     "GetUserSchemaList"},
    "ID",
    "reUserSchema",
    {}};

// Find takes clusterId as its lookup key, and db_alias names a database for this member where the
// others keep the default.
const FamilyMember<UserConsumption> kUserConsumption{
    "userConsumption",
    {"createUserConsumption", "deleteUserConsumption", "deleteUserConsumptionByIds", "updateUserConsumption",
     "findUserConsumption", "getUserConsumptionList"},
    "clusterId",
    "reuserConsumption",
    FamilyRules<UserConsumption>{.db_alias = "varnok_metadata_db", .has_primary_key = false}};

const FamilyMember<PlayLog> kPlayLog{
    "PlayLog",
    {"CreatePlayLog", "DeletePlayLog", "DeletePlayLogByIds", "UpdatePlayLog", "findVarnokPlayLog",
     "getVarnokPlayLogList"},
    "ID",
    "revarnokPlayLog",
    {}};

// This record type comes from model::user, unlike those of the other members, hence the separate
// using declaration above.
const FamilyMember<RolePrivilege> kRolePrivilege{
    "RolePrivilege",
    {"createVarnokRolePrivilege", "deleteVarnokRolePrivilege", "deleteVarnokRolePrivilegeByIds",
     "updateVarnokRolePrivilege", "findVarnokRolePrivilege", "GetRolePrivilegeList"},
    "ID",
    "revarnokRolePrivilege",
    {}};

}  // namespace v1::customer
