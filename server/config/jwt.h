#pragma once
#include <string>

namespace config {

struct JWT {
    std::string signing_key;   // signing-key: HMAC key of console tokens
    std::string expires_time;  // expires-time: duration text, e.g. "7d"
    std::string buffer_time;   // buffer-time: duration text
    std::string issuer;        // issuer

    bool operator==(const JWT&) const = default;
};

}  // namespace config
