#include "plugin/email/router/email.h"

#include "platform/http/engine.h"
#include "plugin/email/api/email.h"

namespace plugin::email::router {

void EmailRouter::InitEmailRouter(http::RouterGroup& group) const {
    group.POST("emailTest", api::EmailApi::EmailTest);
    group.POST("sendEmail", api::EmailApi::SendEmail);
}

}  // namespace plugin::email::router
