#pragma once
// The mail plug-in's operations.
#include "plugin/email/model/response/email.h"
#include "utils/result.h"

namespace plugin::email::service {

class EmailService {
public:
    // Sends subject "test" and body "test" to the configured recipient, taken as one single address.
    ::utils::Result<void> EmailTest() const;
    // Sends the request's message; its `to` may list several addresses separated by ",".
    ::utils::Result<void> SendEmail(const model::response::Email& email) const;
};

}  // namespace plugin::email::service
