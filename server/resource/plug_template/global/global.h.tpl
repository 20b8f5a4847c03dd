#pragma once
// State the {{plugName}} plug-in shares between its parts.
{{#hasGlobal}}
#include <memory>

#include "plugin/{{snake}}/config/config.h"
{{/hasGlobal}}

namespace plugin::{{snake}}::global {
{{#hasGlobal}}

// The settings the plug-in was built with; empty settings before. Never null.
std::shared_ptr<const config::Config> GlobalConfig();
void SetGlobalConfig(config::Config settings);
{{/hasGlobal}}

}  // namespace plugin::{{snake}}::global
