#pragma once
// Routes of the buttons a role holds on a menu, on the private group: /authorityBtn/...
namespace http {
class RouterGroup;
}

namespace router::system {

struct AuthorityBtnRouter {
    void InitAuthorityBtnRouter(http::RouterGroup& private_group);
};

}  // namespace router::system
