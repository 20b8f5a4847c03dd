#pragma once
// Routes of the console users on the private group: /user/...
namespace http {
class RouterGroup;
}

namespace router::system {

struct UserRouter {
    void InitUserRouter(http::RouterGroup& private_group);
};

}  // namespace router::system
