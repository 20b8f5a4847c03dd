#include "plugin/{{snake}}/global/global.h"
{{#hasGlobal}}

#include <atomic>
#include <utility>

namespace plugin::{{snake}}::global {
namespace {

std::shared_ptr<const config::Config>& Slot() {
    static std::shared_ptr<const config::Config> slot = std::make_shared<const config::Config>();
    return slot;
}

}  // namespace

std::shared_ptr<const config::Config> GlobalConfig() { return std::atomic_load(&Slot()); }

void SetGlobalConfig(config::Config settings) {
    std::atomic_store(&Slot(), std::shared_ptr<const config::Config>(
                                   std::make_shared<const config::Config>(std::move(settings))));
}

}  // namespace plugin::{{snake}}::global
{{/hasGlobal}}
