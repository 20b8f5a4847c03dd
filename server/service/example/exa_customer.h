#pragma once
// CustomerService: the example customers (table exa_customers of the primary database). A list shows only the
// customers entered by roles whose data the caller's role may see.
#include <cstdint>
#include <vector>

#include "model/common/request/common.h"
#include "model/example/exa_customer.h"
#include "utils/result.h"

namespace service::example {

// One page of customers and the number of customers visible to the role.
struct CustomerPage {
    std::vector<model::example::ExaCustomer> list;
    std::int64_t total = 0;
};

class CustomerService {
public:
    utils::Result<void> CreateExaCustomer(model::example::ExaCustomer customer);
    // Soft-deletes the customer of customer.ID.
    utils::Result<void> DeleteExaCustomer(const model::example::ExaCustomer& customer);
    // Writes every column of `customer` by its ID.
    utils::Result<void> UpdateExaCustomer(model::example::ExaCustomer customer);
    utils::Result<model::example::ExaCustomer> GetExaCustomer(std::uint64_t id);
    // The customers entered by the roles in the data authority of `authority_id` (the role itself only when its
    // data authority lists it), each with the console user who entered it; paged. A role that cannot be loaded
    // fails the whole list.
    utils::Result<CustomerPage> GetCustomerInfoList(std::uint64_t authority_id, const common::request::PageInfo& page);
};

}  // namespace service::example
