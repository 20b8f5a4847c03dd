#pragma once
// The time limits of calls to other services, from the configuration's outbound section (callers pass the snapshot
// of the call, so an edit applies to the next call).
#include <chrono>
#include <string>
#include <vector>

namespace config {
struct Server;
}

namespace utils {

struct OutboundLimits {
    std::chrono::milliseconds connect_timeout{5000};
    std::chrono::milliseconds timeout{15000};  // a whole call, connecting included
    std::vector<std::string> connect_to;       // "host:port:other-host:other-port" address overrides
    std::string ca_file;                       // trusted certificates for TLS; empty: the system's
};

// A setting that is empty, malformed or not positive keeps its default (5 s to connect, 15 s in all).
OutboundLimits Outbound(const config::Server& settings);

// A duration setting of the configuration in milliseconds; `fallback` when the text is empty, malformed or not
// positive.
std::chrono::milliseconds DurationSetting(const std::string& text, std::chrono::milliseconds fallback);

}  // namespace utils
