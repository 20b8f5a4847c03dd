#pragma once
// Graceful self-restart: the HTTP server turns a hang-up signal into a restart with the listening socket handed on.
#include <optional>
#include <string>

namespace utils {

// Runs the system command `kill -1 <our pid>` (looked up on PATH, no shell). Returns the failure text when the
// command cannot be started or ends unsuccessfully; nothing when the signal was sent.
std::optional<std::string> Reload();

}  // namespace utils
