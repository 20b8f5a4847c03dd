/*
 * Creates, reads and changes customers, limiting everything but the insert to the roles the caller
 * may see. Those operations first get the role set from VisibleRoles, whose failure ends them, and
 * then make the set part of the query condition. A hidden customer and an absent one therefore
 * give the same answer. No role set is kept between calls, so each call works with the authority
 * data loaded for it.
 */
#include "service/example/exa_customer.h"

#include <memory>
#include <utility>

#include "model/system/sys_authority.h"
#include "platform/sql/query.h"
#include "service/capture.h"
#include "service/found.h"
#include "service/system/sys_authority.h"

namespace service::example {

namespace {

using model::example::ExaCustomer;

utils::Error Invisible() { return RowNotFound(); }

// The stored customer of `id` among those entered by `roles`; "not found" otherwise.
utils::Result<ExaCustomer> LoadVisible(sql::Database& db, std::uint64_t id, const std::vector<std::uint64_t>& roles) {
    // An empty set is answered at once, which keeps an IN condition without values from reaching
    // the database.
    if (roles.empty()) return Invisible();
    return Found(db.Model<ExaCustomer>().Where("id = ? AND sys_user_authority_id IN ?", id, roles).TryFirst());
}

}  // namespace

// The roles whose customers `authority_id` may see: its data authority as stored.
utils::Result<std::vector<std::uint64_t>> CustomerService::VisibleRoles(std::uint64_t authority_id) {
    model::system::SysAuthority role;
    role.AuthorityId = authority_id;
    auto loaded = authorities_.GetAuthorityInfo(role);
    if (!loaded) return loaded.error();
    std::vector<std::uint64_t> ids;
    ids.reserve(loaded->DataAuthorityId.size());
    for (const auto& seen : loaded->DataAuthorityId) ids.push_back(seen.AuthorityId);
    return ids;
}

utils::Result<void> CustomerService::CreateExaCustomer(ExaCustomer customer) {
    auto db = env_.RequirePrimaryDB();
    // Only the customer's own row is inserted; related records carried inside `customer` are left
    // out.
    return Capture([&] { db->Model<ExaCustomer>().OmitAssociations().Create(customer); });
}

utils::Result<void> CustomerService::DeleteExaCustomer(const ExaCustomer& customer, std::uint64_t authority_id) {
    auto roles = VisibleRoles(authority_id);
    if (!roles) return roles.error();
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<void> {
        if (roles->empty()) return Invisible();
        // The role condition is part of the delete itself, so no gap lies between checking and
        // deleting. A count of 0 means the customer is absent or hidden, and both are answered
        // alike.
        if (db->Model<ExaCustomer>().Where("sys_user_authority_id IN ?", *roles).Delete(customer) == 0)
            return Invisible();
        return {};
    });
}

utils::Result<void> CustomerService::UpdateExaCustomer(ExaCustomer customer, std::uint64_t authority_id) {
    auto roles = VisibleRoles(authority_id);
    if (!roles) return roles.error();
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<void> {
        auto stored = LoadVisible(*db, customer.ID, *roles);
        if (!stored) return stored.error();
        // The owner is set once, from the creator's token; a change may not hand the customer to another role.
        customer.SysUserID = stored->SysUserID;
        customer.SysUserAuthorityID = stored->SysUserAuthorityID;
        // Save writes the whole record, so the stored owner has to be copied in before this call,
        // and a field the caller left empty is stored empty.
        db->Model<ExaCustomer>().Save(customer);
        return {};
    });
}

utils::Result<ExaCustomer> CustomerService::GetExaCustomer(std::uint64_t id, std::uint64_t authority_id) {
    auto roles = VisibleRoles(authority_id);
    if (!roles) return roles.error();
    auto db = env_.RequirePrimaryDB();
    return Capture([&] { return LoadVisible(*db, id, *roles); });
}

utils::Result<Page<ExaCustomer>> CustomerService::GetCustomerInfoList(std::uint64_t authority_id,
                                                                 const common::request::PageInfo& page) {
    auto roles = VisibleRoles(authority_id);
    if (!roles) return roles.error();
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> Page<ExaCustomer> {
        Page<ExaCustomer> out;
        // An empty set matches nothing; the statement is not run with an empty list.
        if (roles->empty()) return out;
        auto q = db->Model<ExaCustomer>().Where("sys_user_authority_id IN ?", *roles);
        // The count runs before Page narrows the query, so the total covers all visible customers:
        // with 25 of them and a page size of 10, page 3 lists 5 and the total stays 25.
        out.total = q.Count();
        q.Page(page.page, page.page_size).Preload("SysUser");
        out.list = q.Find();
        return out;
    });
}

}  // namespace service::example
