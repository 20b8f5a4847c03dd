#pragma once
// Values the configuration records can hold but the server cannot run with: read once at start (and for every
// reload) so that a bad file stops the process instead of being guessed at.
#include <string>
#include <vector>

#include "config/server.h"

namespace initialize {

// One text per bad value, each naming its key ("system.addr: 99999 is not a TCP port (1 to 65535)"); empty when
// the configuration can be used.
std::vector<std::string> CheckSettings(const config::Server& cfg);

}  // namespace initialize
