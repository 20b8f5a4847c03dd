#pragma once
// The built-in mail plug-in: routes under "email" that send mail through one configured SMTP account. Install it
// on a private group: both routes need a token and a rule, and the plug-in adds the audit step itself.
#include <memory>
#include <string>

#include "plugin/email/api/email.h"
#include "plugin/email/config/email.h"
#include "plugin/email/service/email.h"
#include "utils/plugin/plugin.h"

namespace runtime {
class Facilities;
}

namespace plugin::email {

class emailPlugin : public ::plugin::Plugin {
public:
    emailPlugin(config::Email settings, const runtime::Facilities& env)
        : api_(std::make_shared<api::EmailApi>(env, service::EmailService(std::move(settings), env))) {}

    std::string RouterPath() const override;
    // The audit step, then POST emailTest and POST sendEmail.
    void Register(http::RouterGroup& group) override;

private:
    std::shared_ptr<api::EmailApi> api_;
};

// The plug-in, sending with `settings` (its own copy, kept until the next start) and the facilities of `env`.
std::shared_ptr<::plugin::Plugin> CreateEmailPlug(config::Email settings, const runtime::Facilities& env);

}  // namespace plugin::email
