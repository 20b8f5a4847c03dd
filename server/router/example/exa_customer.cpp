/*
 * Mounts the example customer routes under /customer on the private group, with create, update and
 * delete on an audited group and the two reads on a plain group of the same prefix.
 */
#include "router/example/exa_customer.h"

#include "api/v1/example/enter.h"
#include "middleware/groups.h"
#include "platform/http/engine.h"
#include "router/handle.h"

namespace router::example {

void CustomerRouter::InitCustomerRouter(http::RouterGroup& private_group, v1::example::ApiGroup& apis) {
    http::RouterGroup audited = middleware::AuditedGroup(private_group, "/customer");
    http::RouterGroup plain = private_group.Group("/customer");
    auto& api = apis.customer_api;
    using v1::example::CustomerApi;
    // The prefix comes from the group, so this path is /customer/customer; the four handlers on it
    // are told apart by the HTTP method.
    audited.POST("/customer", Handle(api, &CustomerApi::CreateExaCustomer));
    audited.PUT("/customer", Handle(api, &CustomerApi::UpdateExaCustomer));
    audited.DELETE("/customer", Handle(api, &CustomerApi::DeleteExaCustomer));
    plain.GET("/customer", Handle(api, &CustomerApi::GetExaCustomer));
    plain.GET("/customerList", Handle(api, &CustomerApi::GetExaCustomerList));
}

}  // namespace router::example
