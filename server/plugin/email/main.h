#pragma once
// The built-in mail plug-in: routes under "email" that send mail through one configured SMTP account. Install it
// on a private group: both routes need a token and a rule, and the plug-in adds the audit step itself.
#include <memory>
#include <string>

#include "plugin/email/config/email.h"
#include "utils/plugin/plugin.h"

namespace plugin::email {

class emailPlugin : public ::plugin::Plugin {
public:
    std::string RouterPath() const override;
    // The audit step, then POST emailTest and POST sendEmail.
    void Register(http::RouterGroup& group) override;
};

// Stores `settings` as the plug-in's own copy (kept until the next start) and returns the plug-in.
std::shared_ptr<::plugin::Plugin> CreateEmailPlug(config::Email settings);

}  // namespace plugin::email
