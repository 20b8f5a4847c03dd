#pragma once
#include <string>

namespace initialize {

// Checks the token durations of the configuration. Returns "" or the parse error that must end start-up.
std::string OtherInit();

}  // namespace initialize
