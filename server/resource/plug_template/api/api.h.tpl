#pragma once
// Handlers of the {{plugName}} plug-in.
namespace http {
class Context;
}

namespace plugin::{{snake}}::api {

class Api {
public:
    // POST {{routerGroup}}/run
    static void Run(http::Context& c);
};

}  // namespace plugin::{{snake}}::api
