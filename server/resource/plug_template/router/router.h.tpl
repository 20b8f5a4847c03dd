#pragma once
// The routes of the {{plugName}} plug-in.
namespace http {
class RouterGroup;
}

namespace plugin::{{snake}}::router {

class Router {
public:
    // POST run on `group`.
    void InitRouter(http::RouterGroup& group) const;
};

}  // namespace plugin::{{snake}}::router
