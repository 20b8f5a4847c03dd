#pragma once
// CustomerApi: the handlers of the example customers (/customer/...). The caller's role (from the token) bounds
// what it reaches: the customers of the roles in its data authority. A body or query that does not bind answers
// failure with the binder's text, a rule violation with its message; a failed operation is logged with its cause
// and answered with the translated failure text (the list adds the error's text).
namespace http {
class Context;
}

namespace v1::example {

struct CustomerApi {
    static void CreateExaCustomer(http::Context& c);   // POST /customer/customer
    static void DeleteExaCustomer(http::Context& c);   // DELETE /customer/customer
    static void UpdateExaCustomer(http::Context& c);   // PUT /customer/customer
    static void GetExaCustomer(http::Context& c);      // GET /customer/customer?ID=
    static void GetExaCustomerList(http::Context& c);  // GET /customer/customerList?page=&pageSize=
};

}  // namespace v1::example
