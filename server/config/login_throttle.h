#pragma once
// How failed console logins hold back further attempts (read at each login).
#include <cstdint>
#include <string>

namespace config {

struct LoginThrottle {
    std::int64_t max_failures = 5;    // max-failures: failed passwords per user name or address before a delay
    std::string window = "15m";       // window: failures older than this (since the last one) are forgotten
    std::string base_delay = "1m";    // base-delay: the first delay; each further failure doubles it ...
    std::string max_delay = "15m";    // max-delay: ... up to this
    std::int64_t max_entries = 100000;  // max-entries: user names and addresses tracked at most

    bool operator==(const LoginThrottle&) const = default;
};

}  // namespace config
