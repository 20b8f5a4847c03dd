#pragma once
// Routes of the console tokens, on the private group (token and access policy checked; not audited).
namespace http {
class RouterGroup;
}

namespace router::system {

struct JwtRouter {
    void InitJwtRouter(http::RouterGroup& private_group);
};

}  // namespace router::system
