#pragma once
// The public routes of the system module: the marketplace landing at "/" and the "/base" routes.
namespace http { class RouterGroup; }

namespace v1::system {
struct ApiGroup;
}

namespace router::system {

struct BaseRouter {
    // GET and POST "/" (the marketplace landing) and the site icon.
    void RouterBaseRouter(http::RouterGroup& public_group, v1::system::ApiGroup& apis);
    // The "/base" routes: console login, tenant sign-up, tenant database administration, metering, configuration rewrite.
    void InitBaseRouter(http::RouterGroup& public_group, v1::system::ApiGroup& apis);
};

}  // namespace router::system
