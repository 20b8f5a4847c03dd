/*
 * Builds the mail plug-in and, on Register, puts the audit middleware and its label on the group
 * before adding the routes, which share the one EmailApi made in the constructor.
 */
#include "plugin/email/main.h"

#include "middleware/groups.h"
#include "middleware/operation_record.h"
#include "platform/http/engine.h"
#include "plugin/email/router/email.h"

namespace plugin::email {

std::string emailPlugin::RouterPath() const { return "email"; }

void emailPlugin::Register(http::RouterGroup& group) {
    group.Use(::middleware::OperationRecord());
    group.Label(::middleware::kAuditedLabel);
    router::EmailRouter().InitEmailRouter(group, api_);
}

std::shared_ptr<::plugin::Plugin> CreateEmailPlug(config::Email settings, const runtime::Facilities& env) {
    return std::make_shared<emailPlugin>(std::move(settings), env);
}

}  // namespace plugin::email
