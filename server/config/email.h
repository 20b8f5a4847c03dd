#pragma once
#include <cstdint>
#include <string>

namespace config {

struct Email {
    std::string to;          // to
    std::int64_t port = 0;   // port
    std::string from;        // from
    std::string host;        // host
    bool is_ssl = false;     // is-ssl
    std::string secret;      // secret: SMTP password
    std::string nickname;    // nickname
    std::string ca_file;     // ca-file: PEM certificate authorities to trust; empty: the system store

    bool operator==(const Email&) const = default;
};

}  // namespace config
