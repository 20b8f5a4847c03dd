#pragma once
// The route groups of the console. Every route that needs a signed-in console user is registered on a group made
// here, so the token and policy checks (and, on audited groups, the audit step) cannot be forgotten, and route
// listings can tell private and audited routes by their group labels.
#include <string_view>

#include "platform/http/engine.h"

namespace runtime {
class Facilities;
}
namespace service::system {
class CasbinService;
class JwtService;
class OperationRecordService;
class UserStateStore;
}  // namespace service::system

namespace middleware {

inline constexpr const char* kPrivateLabel = "private";
inline constexpr const char* kAuditedLabel = "audited";

// What the steps of the private groups check and record with, built once at start-up.
struct AccessChecks {
    const runtime::Facilities& env;
    service::system::UserStateStore& user_states;  // whether a token's user may still act
    service::system::JwtService& tokens;            // revoked tokens, renewals
    service::system::CasbinService& policy;         // the access rules
    service::system::OperationRecordService& audit;  // where the audited groups record
};

// The private group under `parent`: token check, the primary database open, then policy check. Its audited
// sub-groups record through checks.audit.
http::RouterGroup PrivateGroup(http::RouterGroup& parent, const AccessChecks& checks, std::string_view relative_path = "");

// The step that hands the audited sub-groups below it their audit step, recording through `audit`. The private
// groups' first step does this; a group made outside them (a test standing in for the token check) puts it first.
http::Handler AuditsInto(const runtime::Facilities& env, service::system::OperationRecordService& audit);

// A module's audited sub-group of a private group: the audit step runs around its handlers.
http::RouterGroup AuditedGroup(http::RouterGroup& private_group, std::string_view relative_path);

}  // namespace middleware
