#pragma once
// Routes of the console tokens, on the private group (token and access policy checked; not audited).
namespace http {
class RouterGroup;
}
namespace v1::system {
struct ApiGroup;
}

namespace router::system {

struct JwtRouter {
    void InitJwtRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis);
};

}  // namespace router::system
