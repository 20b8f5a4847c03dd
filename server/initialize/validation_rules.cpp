#include "initialize/validation_rules.h"

#include "utils/verify.h"
#include "utils/verify_rules.h"

namespace initialize {

void RegisterValidationRules(utils::RuleRegistry& registry) {
    for (const auto& set : utils::kStartupRuleSets) {
        // A second registration of a name is refused and changes nothing; at start there is nothing to report.
        (void)registry.Register(set.name, *set.rules);
    }
}

const utils::RuleRegistry& ValidationRules() {
    static const utils::RuleRegistry* const rules = [] {
        auto* registry = new utils::RuleRegistry;
        RegisterValidationRules(*registry);
        return registry;
    }();
    return *rules;
}

}  // namespace initialize
