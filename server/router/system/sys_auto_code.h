#pragma once
// Routes of the code generator on the private group: /autoCode/...
namespace http {
class RouterGroup;
}

namespace router::system {

struct AutoCodeRouter {
    void InitAutoCodeRouter(http::RouterGroup& private_group);
};

}  // namespace router::system
