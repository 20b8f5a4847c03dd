#include "router/customer/tenant_records.h"

#include <string>

#include "api/v1/customer/record_family.h"
#include "middleware/groups.h"
#include "model/customer/play_log.h"
#include "model/customer/role_assign.h"
#include "model/customer/user_consumption.h"
#include "model/customer/user_schema.h"
#include "model/customer/user_token.h"
#include "model/customer/varnok_email.h"
#include "model/customer/varnok_user.h"
#include "model/user/role_privilege.h"
#include "platform/http/engine.h"
#include "utils/bcrypt.h"

namespace router::customer {

namespace {

using namespace model::customer;
using model::user::RolePrivilege;
using service::customer::FamilyRules;
using service::customer::UpdateMode;
using v1::customer::FamilyMember;
using v1::customer::RecordFamilyApi;
using v1::customer::Route;

// A tenant password written from the console is stored as sign-up stores it: as a bcrypt hash. A value that is
// already one (an edit that sends the stored hash back) is kept.
utils::Result<void> HashTenantPassword(VarnokUser& user) {
    if (user.Password.empty() || utils::IsBcryptHash(user.Password)) return {};
    auto hash = utils::BcryptHash(user.Password);
    if (!hash) return hash.error();
    user.Password = std::move(*hash);
    return {};
}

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

const FamilyMember<RolePrivilege> kRolePrivilege{
    "RolePrivilege",
    {"createVarnokRolePrivilege", "deleteVarnokRolePrivilege", "deleteVarnokRolePrivilegeByIds",
     "updateVarnokRolePrivilege", "findVarnokRolePrivilege", "GetRolePrivilegeList"},
    "ID",
    "revarnokRolePrivilege",
    {}};

template <class R>
void Register(http::RouterGroup& private_group, const FamilyMember<R>& member) {
    const std::string segment = std::string("/") + member.group;
    http::RouterGroup audited = middleware::AuditedGroup(private_group, segment);
    http::RouterGroup plain = private_group.Group(segment);
    const RecordFamilyApi<R> api(member);  // holds a reference to the member, which lives for the process
    auto path = [&](Route r) { return std::string("/") + member.routes[r]; };
    audited.POST(path(v1::customer::kCreate), [api](http::Context& c) { api.Create(c); });
    audited.DELETE(path(v1::customer::kDelete), [api](http::Context& c) { api.Delete(c); });
    audited.DELETE(path(v1::customer::kDeleteByIds), [api](http::Context& c) { api.DeleteByIds(c); });
    audited.PUT(path(v1::customer::kUpdate), [api](http::Context& c) { api.Update(c); });
    plain.GET(path(v1::customer::kFind), [api](http::Context& c) { api.Find(c); });
    plain.GET(path(v1::customer::kList), [api](http::Context& c) { api.List(c); });
}

}  // namespace

void TenantRecordsRouter::InitTenantRecordsRouter(http::RouterGroup& private_group) {
    Register(private_group, kVarnokUser);
    Register(private_group, kRoleAssign);
    Register(private_group, kVarnokEmail);
    Register(private_group, kUserToken);
    Register(private_group, kUserSchema);
    Register(private_group, kUserConsumption);
    Register(private_group, kPlayLog);
    Register(private_group, kRolePrivilege);
}

}  // namespace router::customer
