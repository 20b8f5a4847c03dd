#pragma once
// Administration of the tenants' databases on the cluster: schemas of a tenant database (through the connection
// string the caller passes) and the connection limit and removal of tenant accounts (through the provisioning
// connection). Every name reaching the cluster is quoted as an identifier. Nothing is rolled back: steps already done
// stay done when a later one fails. Called concurrently from request threads; each call opens and closes its own
// connections.
#include <cstdint>
#include <string>
#include <vector>

#include "model/customer/response/user_schame.h"
#include "model/customer/varnok_user.h"
#include "runtime/facilities.h"
#include "service/customer/role_assign_service.h"
#include "service/customer/user_schema_service.h"
#include "service/customer/user_service.h"
#include "service/user/role_privilege_service.h"
#include "utils/result.h"

namespace service::customer {

// Failures are utils::Error values: a refusal's fixed words in `text` ("创建schema失败") with the server's own text in
// `message`; a failed record lookup or update keeps the record layer's error as it is (no `text`).
class TenantDbService {
public:
    explicit TenantDbService(const runtime::Facilities& env)
        : env_(env), users_(env), schemas_(env), assignments_(env), privileges_(env) {}

    // Lists the schemas of the tenant database, recording each (oid, uid) pair not seen before with role 0. Schemas
    // whose name holds "pg_" are recorded but left out of the list.
    utils::Result<std::vector<model::customer::response::UserSchame>> SchemaList(std::int64_t uid,
                                                                                 const std::string& dsn);
    // Revokes every right on the schema from the logins of the tenant identifier (failures are printed and skipped),
    // then grants USAGE and CREATE on it to each named login in order, stopping at the first refusal.
    utils::Result<void> SchemaRole(const std::string& dsn, const std::string& nspname, const std::string& user_tag,
                                   const std::vector<std::string>& user_names);
    utils::Result<void> SchemaCreate(const std::string& dsn, const std::string& schema);
    // Without CASCADE: a schema holding objects is refused by the server.
    utils::Result<void> SchemaDelete(const std::string& dsn, const std::string& nspname);

    // Moves the account to the connection-limit role carrying `max_connects`: the role assignment and the account
    // record first, then the grant of that role to the account's login. Earlier limit roles are not revoked.
    utils::Result<model::customer::VarnokUser> UserUpdate(std::uint64_t id, std::int64_t max_connects);
    // Removes a sub-account: its rights on the parent's database, its login role, then its record (soft delete).
    // A main tenant has no parent and is refused at the parent lookup. Answers the record as it was.
    utils::Result<model::customer::VarnokUser> UserDelete(std::uint64_t id);

    // Probes the provisioning server; prints what it finds and fails only when the role creation is refused.
    utils::Result<void> CheckPgSql();

private:
    const runtime::Facilities& env_;
    UserService users_;
    UserSchemaService schemas_;
    RoleAssignService assignments_;
    user::RolePrivilegeService privileges_;
};

}  // namespace service::customer
