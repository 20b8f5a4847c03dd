/*
 * Puts one customer record under the JSON key "customer"; the record is held by value, so the
 * answer owns it together with its SysUser.
 */
#pragma once
// Answer of GET /customer/customer: {"customer": ExaCustomer}.
#include "model/example/exa_customer.h"

namespace model::example::response {

struct ExaCustomerResponse {
    ExaCustomer Customer;

    static void Describe(record::Schema<ExaCustomerResponse>& s) {
        s.Name("ExaCustomerResponse");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Nested("Customer", &ExaCustomerResponse::Customer).Json("customer");
    }
};

}  // namespace model::example::response
