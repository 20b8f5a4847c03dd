#pragma once
// The tenant databases by alias, and the conversion of a record-layer call into a service result.
#include "platform/sql/database.h"
#include "runtime/facilities.h"
#include "service/capture.h"
#include "utils/result.h"

namespace service::customer {

// The tenant administration database (tenant accounts, codes, tokens, schemas, role assignments, privileges).
inline constexpr const char* kToolsDb = "varnok_dba_tools_db";
// The cluster's metadata database (usage counters).
inline constexpr const char* kMetadataDb = "varnok_metadata_db";

// Throw DbNoInit when the alias has no handle: the request then ends through the router's recovery.
inline sql::Database& ToolsDb(const runtime::Facilities& env) { return env.RequireDbByAlias(kToolsDb); }
inline sql::Database& MetadataDb(const runtime::Facilities& env) { return env.RequireDbByAlias(kMetadataDb); }

using service::Capture;

}  // namespace service::customer
