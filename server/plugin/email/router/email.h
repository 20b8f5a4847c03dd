#pragma once
// The routes of the mail plug-in.
#include <memory>

namespace http {
class RouterGroup;
}
namespace plugin::email::api {
class EmailApi;
}

namespace plugin::email::router {

class EmailRouter {
public:
    // POST emailTest and POST sendEmail on `group`, answered by `api`, which the routes keep.
    void InitEmailRouter(http::RouterGroup& group, std::shared_ptr<api::EmailApi> api) const;
};

}  // namespace plugin::email::router
