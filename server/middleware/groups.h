#pragma once
// The route groups of the console. Every route that needs a signed-in console user is registered on a group made
// here, so the token and policy checks (and, on audited groups, the audit step) cannot be forgotten, and route
// listings can tell private and audited routes by their group labels.
#include <string_view>

#include "platform/http/engine.h"

namespace middleware {

inline constexpr const char* kPrivateLabel = "private";
inline constexpr const char* kAuditedLabel = "audited";

// The private group under `parent`: token check, the primary database open, then policy check.
http::RouterGroup PrivateGroup(http::RouterGroup& parent, std::string_view relative_path = "");

// A module's audited sub-group of a private group: the audit step runs around its handlers.
http::RouterGroup AuditedGroup(http::RouterGroup& private_group, std::string_view relative_path);

}  // namespace middleware
