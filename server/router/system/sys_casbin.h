#pragma once
// Routes of the access rules on the private group: /casbin/...
namespace http {
class RouterGroup;
}
namespace v1::system {
struct ApiGroup;
}

namespace router::system {

struct CasbinRouter {
    void InitCasbinRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis);
};

}  // namespace router::system
