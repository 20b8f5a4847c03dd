#pragma once
// The tenant databases by alias, and the conversion of a record-layer call into a service result.
#include "global/global.h"
#include "platform/sql/database.h"
#include "service/capture.h"
#include "utils/result.h"

namespace service::customer {

// The tenant administration database (tenant accounts, codes, tokens, schemas, role assignments, privileges).
inline constexpr const char* kToolsDb = "varnok_dba_tools_db";
// The cluster's metadata database (usage counters).
inline constexpr const char* kMetadataDb = "varnok_metadata_db";

// Throw global::DbNoInit when the alias has no handle: the request then ends through the router's recovery.
inline sql::Database& ToolsDb() { return global::DbByDBName(kToolsDb); }
inline sql::Database& MetadataDb() { return global::DbByDBName(kMetadataDb); }

using service::Capture;

}  // namespace service::customer
