#pragma once
// Routes of the console's menus on the private group: /menu/...
namespace http {
class RouterGroup;
}

namespace router::system {

struct MenuRouter {
    void InitMenuRouter(http::RouterGroup& private_group);
};

}  // namespace router::system
