#pragma once
// The mail plug-in's operations, with the settings it was built with (kept until the next start: a later edit of the
// configuration file does not reach them) and the outbound limits of the running configuration.
#include "plugin/email/config/email.h"
#include "plugin/email/model/response/email.h"
#include "utils/result.h"

namespace runtime {
class Facilities;
}

namespace plugin::email::service {

class EmailService {
public:
    EmailService(config::Email settings, const runtime::Facilities& env) : settings_(std::move(settings)), env_(env) {}

    // Sends subject "test" and body "test" to the configured recipient, taken as one single address.
    ::utils::Result<void> EmailTest() const;
    // Sends the request's message; its `to` may list several addresses separated by ",".
    ::utils::Result<void> SendEmail(const model::response::Email& email) const;

private:
    const config::Email settings_;
    const runtime::Facilities& env_;
};

}  // namespace plugin::email::service
