#pragma once
// The {{plugName}} plug-in: its routes under "{{routerGroup}}" on the group it is installed on.
#include <memory>
#include <string>

#include "plugin/{{snake}}/config/config.h"
#include "utils/plugin/plugin.h"

namespace plugin::{{snake}} {

class {{plugName}}Plugin : public ::plugin::Plugin {
public:
    std::string RouterPath() const override;
    void Register(http::RouterGroup& group) override;
};

// Builds the plug-in{{#hasGlobal}}, keeping `settings` as its own copy until the next start{{/hasGlobal}}.
std::shared_ptr<::plugin::Plugin> Create{{plugName}}Plug({{#hasGlobal}}config::Config settings{{/hasGlobal}});

}  // namespace plugin::{{snake}}
