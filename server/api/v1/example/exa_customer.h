#pragma once
// CustomerApi: the handlers of the example customers (/customer/...). The caller's role (from the token) bounds
// what it reaches: the customers of the roles in its data authority. A body or query that does not bind answers
// failure with the binder's text, a rule violation with its message; a failed operation is logged with its cause
// and answered with the translated failure text (the list adds the error's text).
#include "api/v1/answers.h"

namespace http {
class Context;
}
namespace service::example {
class CustomerService;
}

namespace v1::example {

class CustomerApi {
public:
    CustomerApi(const runtime::Facilities& env, service::example::CustomerService& customers)
        : answers_(env), customers_(customers) {}

    void CreateExaCustomer(http::Context& c);   // POST /customer/customer
    void DeleteExaCustomer(http::Context& c);   // DELETE /customer/customer
    void UpdateExaCustomer(http::Context& c);   // PUT /customer/customer
    void GetExaCustomer(http::Context& c);      // GET /customer/customer?ID=
    void GetExaCustomerList(http::Context& c);  // GET /customer/customerList?page=&pageSize=

private:
    Answers answers_;
    service::example::CustomerService& customers_;
};

}  // namespace v1::example
