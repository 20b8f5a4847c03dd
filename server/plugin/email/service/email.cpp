#include "plugin/email/service/email.h"

#include "plugin/email/global/global.h"
#include "plugin/email/utils/email.h"

namespace plugin::email::service {

::utils::Result<void> EmailService::EmailTest() const {
    const auto settings = global::GlobalConfig();
    return utils::Send(*settings, {settings->to}, "test", "test");
}

::utils::Result<void> EmailService::SendEmail(const model::response::Email& email) const {
    return utils::Email(email.to, email.subject, email.body);
}

}  // namespace plugin::email::service
