#pragma once
// The routes of the mail plug-in.
namespace http {
class RouterGroup;
}

namespace plugin::email::router {

class EmailRouter {
public:
    // POST emailTest and POST sendEmail on `group`.
    void InitEmailRouter(http::RouterGroup& group) const;
};

}  // namespace plugin::email::router
