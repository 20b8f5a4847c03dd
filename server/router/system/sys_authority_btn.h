#pragma once
// Routes of the buttons a role holds on a menu, on the private group: /authorityBtn/...
namespace http {
class RouterGroup;
}
namespace v1::system {
struct ApiGroup;
}

namespace router::system {

struct AuthorityBtnRouter {
    void InitAuthorityBtnRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis);
};

}  // namespace router::system
