#pragma once
// Routes of the console's menus on the private group: /menu/...
namespace http {
class RouterGroup;
}
namespace v1::system {
struct ApiGroup;
}

namespace router::system {

struct MenuRouter {
    void InitMenuRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis);
};

}  // namespace router::system
