#include "plugin/{{snake}}/main.h"

#include <utility>

#include "platform/http/engine.h"
#include "plugin/{{snake}}/global/global.h"
#include "plugin/{{snake}}/router/router.h"

namespace plugin::{{snake}} {

std::string {{plugName}}Plugin::RouterPath() const { return "{{routerGroup}}"; }

void {{plugName}}Plugin::Register(http::RouterGroup& group) { router::Router().InitRouter(group); }

std::shared_ptr<::plugin::Plugin> Create{{plugName}}Plug({{#hasGlobal}}config::Config settings{{/hasGlobal}}) {
{{#hasGlobal}}
    global::SetGlobalConfig(std::move(settings));
{{/hasGlobal}}
    return std::make_shared<{{plugName}}Plugin>();
}

}  // namespace plugin::{{snake}}
