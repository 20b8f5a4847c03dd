#pragma once
// CustomerService: the example customers (table exa_customers of the primary database). A caller reaches only the
// customers entered by roles whose data the caller's role may see (the role itself only when its data authority
// lists it): lists show no others, and a single customer outside that set reads, changes and deletes as "not found".
// A role that cannot be loaded fails the operation.
#include <cstdint>
#include <vector>

#include "model/common/request/common.h"
#include "model/example/exa_customer.h"
#include "runtime/facilities.h"
#include "service/page.h"
#include "utils/result.h"

namespace service::system {
class AuthorityService;
}

namespace service::example {

class CustomerService {
public:
    // The roles' data authority is read through `authorities`.
    CustomerService(const runtime::Facilities& env, service::system::AuthorityService& authorities)
        : env_(env), authorities_(authorities) {}

    // Inserts `customer` as it is; the caller sets its owner.
    utils::Result<void> CreateExaCustomer(model::example::ExaCustomer customer);
    // Soft-deletes the customer of customer.ID.
    utils::Result<void> DeleteExaCustomer(const model::example::ExaCustomer& customer, std::uint64_t authority_id);
    // Writes every column of `customer` by its ID but the owner (SysUserID, SysUserAuthorityID), which stays as
    // stored.
    utils::Result<void> UpdateExaCustomer(model::example::ExaCustomer customer, std::uint64_t authority_id);
    utils::Result<model::example::ExaCustomer> GetExaCustomer(std::uint64_t id, std::uint64_t authority_id);
    // The customers visible to `authority_id`, each with the console user who entered it; paged.
    utils::Result<Page<model::example::ExaCustomer>> GetCustomerInfoList(std::uint64_t authority_id,
                                                                         const common::request::PageInfo& page);

private:
    utils::Result<std::vector<std::uint64_t>> VisibleRoles(std::uint64_t authority_id);

    const runtime::Facilities& env_;
    service::system::AuthorityService& authorities_;
};

}  // namespace service::example
