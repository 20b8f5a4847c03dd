#pragma once
// Routes of the console users on the private group: /user/...
namespace http {
class RouterGroup;
}
namespace v1::system {
struct ApiGroup;
}

namespace router::system {

struct UserRouter {
    void InitUserRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis);
};

}  // namespace router::system
