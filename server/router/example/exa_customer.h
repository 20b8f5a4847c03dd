#pragma once
// Routes of the example customers on the private group: /customer/...
namespace http {
class RouterGroup;
}

namespace router::example {

struct CustomerRouter {
    void InitCustomerRouter(http::RouterGroup& private_group);
};

}  // namespace router::example
