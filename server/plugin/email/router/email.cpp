/*
 * Binds the two POST routes to handlers whose lambdas each hold a shared_ptr, so the EmailApi
 * lives as long as they do.
 */
#include "plugin/email/router/email.h"

#include "platform/http/engine.h"
#include "plugin/email/api/email.h"

namespace plugin::email::router {

void EmailRouter::InitEmailRouter(http::RouterGroup& group, std::shared_ptr<api::EmailApi> api) const {
    group.POST("emailTest", [api](http::Context& c) { api->EmailTest(c); });
    group.POST("sendEmail", [api](http::Context& c) { api->SendEmail(c); });
}

}  // namespace plugin::email::router
