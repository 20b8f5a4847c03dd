#pragma once
// Administration of the tenants' databases on the cluster: schemas of a tenant database (through the connection
// string the caller passes) and the connection limit and removal of tenant accounts (through the provisioning
// connection). Every name reaching the cluster is quoted as an identifier. Nothing is rolled back: steps already done
// stay done when a later one fails. Called concurrently from request threads; each call opens and closes its own
// connections.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/customer/response/user_schame.h"
#include "model/customer/varnok_user.h"

namespace service::customer {

// Where an operation stopped; the handler turns each into its answer.
enum class AdminFault {
    kTenantOpen,       // the tenant database's connection string cannot be used
    kTenantPing,       // the tenant database does not answer
    kCatalogQuery,     // the schema catalog could not be read
    kTagAccounts,      // the accounts of the tenant identifier could not be read
    kSchemaCreate,     // a grant or the schema creation was refused
    kSchemaDrop,       // the schema drop was refused
    kRecord,           // a tenant record lookup or update failed
    kProvisioning,     // the provisioning connection cannot be opened or does not answer
    kClusterChange,    // a grant, revoke or drop on the cluster was refused
    kRecordDelete,     // the account record could not be deleted
    kLimitRoleCreate,  // the probe's role creation was refused
};

struct AdminError {
    AdminFault fault;
    std::string message;  // the underlying error text
};

template <class T>
struct AdminOutcome {
    std::optional<T> value;
    AdminError error{AdminFault::kRecord, {}};

    AdminOutcome(T v) : value(std::move(v)) {}           // NOLINT: implicit on purpose
    AdminOutcome(AdminError e) : error(std::move(e)) {}  // NOLINT
    bool ok() const { return value.has_value(); }
};

struct Done {};

class TenantDbService {
public:
    // Lists the schemas of the tenant database, recording each (oid, uid) pair not seen before with role 0. Schemas
    // whose name holds "pg_" are recorded but left out of the list.
    AdminOutcome<std::vector<model::customer::response::UserSchame>> SchemaList(std::int64_t uid,
                                                                                const std::string& dsn) const;
    // Revokes every right on the schema from the logins of the tenant identifier (failures are printed and skipped),
    // then grants USAGE and CREATE on it to each named login in order, stopping at the first refusal.
    AdminOutcome<Done> SchemaRole(const std::string& dsn, const std::string& nspname, const std::string& user_tag,
                                  const std::vector<std::string>& user_names) const;
    AdminOutcome<Done> SchemaCreate(const std::string& dsn, const std::string& schema) const;
    // Without CASCADE: a schema holding objects is refused by the server.
    AdminOutcome<Done> SchemaDelete(const std::string& dsn, const std::string& nspname) const;

    // Moves the account to the connection-limit role carrying `max_connects`: the role assignment and the account
    // record first, then the grant of that role to the account's login. Earlier limit roles are not revoked.
    AdminOutcome<model::customer::VarnokUser> UserUpdate(std::uint64_t id, std::int64_t max_connects) const;
    // Removes a sub-account: its rights on the parent's database, its login role, then its record (soft delete).
    // A main tenant has no parent and is refused at the parent lookup. Answers the record as it was.
    AdminOutcome<model::customer::VarnokUser> UserDelete(std::uint64_t id) const;

    // Probes the provisioning server; prints what it finds and answers nothing unless the role creation is refused
    // (then the error). `opened` tells whether the provisioning connection could be set up at all.
    std::optional<AdminError> CheckPgSql() const;
};

}  // namespace service::customer
