#pragma once

namespace initialize {

// Registers the named validation rule sets of the process ("PageVerify", "IdVerify", "AuthorityIdVerify"). A name
// that is already registered keeps its first rule set.
void RegisterValidationRules();

}  // namespace initialize
