#include "router/example/exa_customer.h"

#include "api/v1/example/exa_customer.h"
#include "middleware/groups.h"
#include "platform/http/engine.h"

namespace router::example {

void CustomerRouter::InitCustomerRouter(http::RouterGroup& private_group) {
    http::RouterGroup audited = middleware::AuditedGroup(private_group, "/customer");
    http::RouterGroup plain = private_group.Group("/customer");
    using v1::example::CustomerApi;
    audited.POST("/customer", CustomerApi::CreateExaCustomer);
    audited.PUT("/customer", CustomerApi::UpdateExaCustomer);
    audited.DELETE("/customer", CustomerApi::DeleteExaCustomer);
    plain.GET("/customer", CustomerApi::GetExaCustomer);
    plain.GET("/customerList", CustomerApi::GetExaCustomerList);
}

}  // namespace router::example
