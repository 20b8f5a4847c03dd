/*
 * Passes each mail operation on to the sending functions, reading env_.Config() anew on every call
 * for the outbound limits while the account settings stay those given at construction.
 */
#include "plugin/email/service/email.h"

#include "config/server.h"
#include "plugin/email/utils/email.h"
#include "runtime/facilities.h"

namespace plugin::email::service {

::utils::Result<void> EmailService::EmailTest() const {
    return utils::Send(settings_, ::utils::Outbound(*env_.Config()), {settings_.to}, "test", "test");
}

::utils::Result<void> EmailService::SendEmail(const model::response::Email& email) const {
    return utils::Email(settings_, ::utils::Outbound(*env_.Config()), email.to, email.subject, email.body);
}

}  // namespace plugin::email::service
