#pragma once

namespace utils {
class RuleRegistry;
}

namespace initialize {

// Registers the named validation rule sets of the process ("PageVerify", "IdVerify", "AuthorityIdVerify") in
// `registry`. A name that is already registered keeps its first rule set.
void RegisterValidationRules(utils::RuleRegistry& registry);

// The process's named rule sets, registered on first use (at start-up).
const utils::RuleRegistry& ValidationRules();

}  // namespace initialize
