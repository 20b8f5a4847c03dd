#pragma once
// The mail plug-in's own settings: one SMTP account, copied from the server configuration when the plug-in is built.
#include <cstdint>
#include <string>

#include "config/email.h"

namespace plugin::email::config {

struct Email {
    std::string to;        // recipient of the test message
    std::string from;      // sender address, also the SMTP user name
    std::string host;      // SMTP server host
    std::string secret;    // SMTP password
    std::string nickname;  // display name of the sender; may be empty
    std::int64_t port = 0;
    bool is_ssl = false;  // TLS from the first byte; otherwise STARTTLS when the server offers it
    std::string ca_file;  // certificate authorities to trust (PEM file); empty: the system store
};

// The plug-in's copy of the server configuration's email section.
inline Email FromServer(const ::config::Email& e) {
    return Email{e.to, e.from, e.host, e.secret, e.nickname, e.port, e.is_ssl, e.ca_file};
}

}  // namespace plugin::email::config
