#include "plugin/email/main.h"

#include "middleware/groups.h"
#include "middleware/operation_record.h"
#include "platform/http/engine.h"
#include "plugin/email/global/global.h"
#include "plugin/email/router/email.h"

namespace plugin::email {

std::string emailPlugin::RouterPath() const { return "email"; }

void emailPlugin::Register(http::RouterGroup& group) {
    group.Use(::middleware::OperationRecord());
    group.Label(::middleware::kAuditedLabel);
    router::EmailRouter().InitEmailRouter(group);
}

std::shared_ptr<::plugin::Plugin> CreateEmailPlug(config::Email settings) {
    global::SetGlobalConfig(std::move(settings));
    return std::make_shared<emailPlugin>();
}

}  // namespace plugin::email
