#pragma once
#include <string>

namespace initialize {

// Checks the token durations of the configuration and creates the revoked-token cache with the token lifetime as
// its entries' lifetime. Returns "" or the parse error that must end start-up.
std::string OtherInit();

}  // namespace initialize
