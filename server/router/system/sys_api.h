#pragma once
// Routes of the API registry on the private group: /api/...
namespace http {
class RouterGroup;
}

namespace router::system {

struct ApiRouter {
    void InitApiRouter(http::RouterGroup& private_group);
};

}  // namespace router::system
