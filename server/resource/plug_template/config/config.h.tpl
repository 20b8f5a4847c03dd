#pragma once
// The {{plugName}} plug-in's own settings.
#include <cstdint>
#include <string>

namespace plugin::{{snake}}::config {

struct Config {
{{#hasGlobal}}
{{#global}}
    {{type}} {{key}}{};  // {{desc}}
{{/global}}
{{/hasGlobal}}
};

}  // namespace plugin::{{snake}}::config
