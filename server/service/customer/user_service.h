#pragma once
// Tenant accounts in the tenant administration database. Every "first" lookup answers an error marked not_found when
// no live row matches; soft-deleted rows are invisible to every operation. Called concurrently from request threads.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/customer/varnok_user.h"
#include "runtime/facilities.h"
#include "utils/result.h"

namespace service::customer {

// A tenant account as an element of the tenant tree (same table).
using varnokUserEntity = model::customer::VarnokUser;

// The two-level tenant tree: main tenants with their sub-accounts under Children. `error` is the failure of the last
// child read, if that one failed (an earlier child failure leaves that tenant's Children empty and is not reported).
struct TenantTree {
    std::vector<varnokUserEntity> tenants;
    std::optional<utils::Error> error;
};

class UserService {
public:
    explicit UserService(const runtime::Facilities& env) : env_(env) {}

    // "id = ?", first.
    utils::Result<model::customer::VarnokUser> GetVarnokUser(std::uint64_t id);
    // The account owning a connection string: "pg_dsn = ?", first.
    utils::Result<model::customer::VarnokUser> GetVarnokByCustomerIdentifier(const std::string& pg_dsn);
    // "user_tag = ?", first.
    utils::Result<model::customer::VarnokUser> GetVarnokByCustomerTag(const std::string& tag);
    // "user_tag = ?", every row (none is not an error).
    utils::Result<std::vector<model::customer::VarnokUser>> GetAllVarnokByCustomerTag(const std::string& tag);
    // "name = ?", any matching row; a record with ID 0 (and no error) when none matches.
    utils::Result<model::customer::VarnokUser> GetAllVarnokByUserName(const std::string& name);
    // "email = ?", first.
    utils::Result<model::customer::VarnokUser> GetUserByEmail(const std::string& email);
    // Main tenants (pid 0) in the database's order, each with its direct sub-accounts ([] when none). Fails only
    // when the main tenants cannot be read.
    utils::Result<TenantTree> GetUserRealtionShip();

    // Inserts; sets ID, CreatedAt and UpdatedAt on `user`.
    utils::Result<void> CreateVarnokUser(model::customer::VarnokUser& user);
    // Writes every column by ID (UpdatedAt becomes now); an ID of 0 or one matching no row inserts instead.
    utils::Result<void> UpdateUser(model::customer::VarnokUser& user);
    // Reads the row of user.ID (first; missing is not_found), then soft-deletes it.
    utils::Result<void> DeleteVarnokUser(const model::customer::VarnokUser& user);

private:
    const runtime::Facilities& env_;
};

}  // namespace service::customer
