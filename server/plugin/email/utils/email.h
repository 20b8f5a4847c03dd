#pragma once
// Sending mail through the plug-in's SMTP account, within the outbound time limits of the call.
#include <string>
#include <string_view>
#include <vector>

#include "plugin/email/config/email.h"
#include "utils/outbound.h"
#include "utils/result.h"

namespace plugin::email::utils {

// Splits `to` at every "," and sends `body` as HTML with `subject` to all of them.
::utils::Result<void> Email(const config::Email& settings, const ::utils::OutboundLimits& limits, std::string_view to,
                            std::string_view subject, std::string_view body);

// Sends one message to `to` with `settings`. Every address is parsed first; one bad address fails the whole send
// before any connection is made.
::utils::Result<void> Send(const config::Email& settings, const ::utils::OutboundLimits& limits,
                           const std::vector<std::string>& to, std::string_view subject, std::string_view body);

// The SMTP server is this machine itself ("localhost", "127.0.0.1" or "::1"): the only hosts the password may be
// sent to without TLS.
bool IsLocalHost(std::string_view host);

}  // namespace plugin::email::utils
