#pragma once
// The audit step of the audited private routes: after the rest of the chain has answered, one operation record
// (client address, method, path, agent, request body, answer, status, latency, user) is stored in the primary
// database. Secret members of JSON bodies and answers are masked before they are stored; the handler still reads
// the request body unchanged. A failed insert is logged and never changes the answer.
#include <cstddef>
#include <string>

#include "platform/http/context.h"

namespace http { class RouterGroup; }
namespace model::system { struct SysOperationRecord; }
namespace runtime { class Facilities; }
namespace service::system { class OperationRecordService; }

namespace middleware {

// Stored body and answer texts of uploads and downloads are cut to this many bytes.
inline constexpr std::size_t kAuditCut = 1024;

// Stores through `records`; a failed insert is logged through env.
http::Handler OperationRecord(const runtime::Facilities& env, service::system::OperationRecordService& records);
// The audit step of the private group the route lies under (PrivateGroup hands it down): for groups made from a
// private group, such as the audited groups and plug-ins' groups. Records nothing elsewhere.
http::Handler OperationRecord();

// The body text a GET request is recorded with: its query decoded as a whole, split at "&" and "=", the pieces of
// exactly two parts as a JSON object of strings with sorted keys (a later duplicate wins); "{}" when none.
std::string QueryBodyText(std::string_view raw_query);

// True when the answer's headers mark a download, whose recorded answer is cut to kAuditCut bytes.
bool IsDownloadAnswer(const http::Context& c);

}  // namespace middleware
