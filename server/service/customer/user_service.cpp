/*
 * Reads and writes the tenant account records in the tools database. Each method fetches the
 * database handle outside Capture, so a missing alias throws, while a failure inside the query
 * becomes an error result. Main tenants have pid 0 and sub-accounts carry their tenant's id there,
 * which is how GetUserRealtionShip joins them.
 */
#include "service/customer/user_service.h"

#include "platform/sql/query.h"
#include "service/customer/tenant_db.h"
#include "service/found.h"

namespace service::customer {

using model::customer::VarnokUser;

utils::Result<VarnokUser> UserService::GetVarnokUser(std::uint64_t id) {
    auto& db = ToolsDb(env_);
    return Capture([&] { return Found(db.Model<VarnokUser>().Where("id = ?", id).TryFirst()); });
}

// Matches the complete connection string, so the text must equal the stored one exactly.
utils::Result<VarnokUser> UserService::GetVarnokByCustomerIdentifier(const std::string& pg_dsn) {
    auto& db = ToolsDb(env_);
    return Capture([&] { return Found(db.Model<VarnokUser>().Where("pg_dsn = ?", pg_dsn).TryFirst()); });
}

utils::Result<VarnokUser> UserService::GetVarnokByCustomerTag(const std::string& tag) {
    auto& db = ToolsDb(env_);
    return Capture([&] { return Found(db.Model<VarnokUser>().Where("user_tag = ?", tag).TryFirst()); });
}

utils::Result<std::vector<VarnokUser>> UserService::GetAllVarnokByCustomerTag(const std::string& tag) {
    auto& db = ToolsDb(env_);
    return Capture([&] { return db.Model<VarnokUser>().Where("user_tag = ?", tag).Find(); });
}

// An unknown name is a success with a blank record, not not_found() as in the other single
// lookups, so callers must look at the record's fields.
utils::Result<VarnokUser> UserService::GetAllVarnokByUserName(const std::string& name) {
    auto& db = ToolsDb(env_);
    return Capture([&] {
        auto rows = db.Model<VarnokUser>().Where("name = ?", name).Limit(1).Find();
        return rows.empty() ? VarnokUser{} : std::move(rows.front());
    });
}

utils::Result<VarnokUser> UserService::GetUserByEmail(const std::string& email) {
    auto& db = ToolsDb(env_);
    return Capture([&] { return Found(db.Model<VarnokUser>().Where("email = ?", email).TryFirst()); });
}

// Runs one query for the main tenants and one more for each of them: three tenants take four
// queries. Only a failure of the first is returned directly; a sub-account failure travels in the
// tree's error field.
utils::Result<TenantTree> UserService::GetUserRealtionShip() {
    auto& db = ToolsDb(env_);
    auto mains = Capture([&] { return db.Model<varnokUserEntity>().Where("pid = ?", 0).Find(); });
    if (!mains) return mains.error();
    TenantTree tree;
    tree.tenants = std::move(*mains);
    for (auto& tenant : tree.tenants) {
        auto children = Capture([&] { return db.Model<VarnokUser>().Where("pid = ?", tenant.ID).Find(); });
        if (children) {
            tenant.Children = std::move(*children);
            tree.error.reset();
        } else {
            // Leaves an empty list instead of an absent one, so the tenant stays in the tree.
            tenant.Children.emplace();
            tree.error = children.error();
        }
    }
    return tree;
}

utils::Result<void> UserService::CreateVarnokUser(VarnokUser& user) {
    auto& db = ToolsDb(env_);
    return Capture([&] { db.Model<VarnokUser>().Create(user); });
}

// Save takes the whole record, so pass one that was loaded first and then changed, as UserUpdate
// does.
utils::Result<void> UserService::UpdateUser(VarnokUser& user) {
    auto& db = ToolsDb(env_);
    return Capture([&] { db.Model<VarnokUser>().Save(user); });
}

utils::Result<void> UserService::DeleteVarnokUser(const VarnokUser& user) {
    auto& db = ToolsDb(env_);
    return Capture([&]() -> utils::Result<void> {
        // The row is read again so that an account that is already gone is reported as not found.
        auto found = db.Model<VarnokUser>().Where("id = ?", user.ID).TryFirst();
        if (!found) return RowNotFound();
        db.Model<VarnokUser>().Delete(*found);
        return {};
    });
}

}  // namespace service::customer
