#pragma once
// Routes of the roles on the private group: /authority/...
namespace http {
class RouterGroup;
}

namespace router::system {

struct AuthorityRouter {
    void InitAuthorityRouter(http::RouterGroup& private_group);
};

}  // namespace router::system
