#pragma once
// Routes of the code generator on the private group: /autoCode/...
namespace http {
class RouterGroup;
}
namespace v1::system {
struct ApiGroup;
}

namespace router::system {

struct AutoCodeRouter {
    void InitAutoCodeRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis);
};

}  // namespace router::system
