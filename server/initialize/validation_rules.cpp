#include "initialize/validation_rules.h"

#include "utils/verify.h"
#include "utils/verify_rules.h"

namespace initialize {

void RegisterValidationRules() {
    for (const auto& set : utils::kStartupRuleSets) {
        // A second registration of a name is refused and changes nothing; at start there is nothing to report.
        (void)utils::RegisterRule(set.name, *set.rules);
    }
}

}  // namespace initialize
