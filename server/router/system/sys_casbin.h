#pragma once
// Routes of the access rules on the private group: /casbin/...
namespace http {
class RouterGroup;
}

namespace router::system {

struct CasbinRouter {
    void InitCasbinRouter(http::RouterGroup& private_group);
};

}  // namespace router::system
