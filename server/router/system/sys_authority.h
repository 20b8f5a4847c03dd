#pragma once
// Routes of the roles on the private group: /authority/...
namespace http {
class RouterGroup;
}
namespace v1::system {
struct ApiGroup;
}

namespace router::system {

struct AuthorityRouter {
    void InitAuthorityRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis);
};

}  // namespace router::system
