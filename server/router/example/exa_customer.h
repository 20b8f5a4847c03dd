#pragma once
// Routes of the example customers on the private group: /customer/...
namespace http {
class RouterGroup;
}
namespace v1::example {
struct ApiGroup;
}

namespace router::example {

struct CustomerRouter {
    void InitCustomerRouter(http::RouterGroup& private_group, v1::example::ApiGroup& apis);
};

}  // namespace router::example
