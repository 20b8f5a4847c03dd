#pragma once
// The tenant databases by alias, and the conversion of a record-layer call into a service result.
#include <exception>
#include <type_traits>
#include <utility>

#include "global/global.h"
#include "platform/sql/database.h"
#include "utils/result.h"

namespace service::customer {

// The tenant administration database (tenant accounts, codes, tokens, schemas, role assignments, privileges).
inline constexpr const char* kToolsDb = "varnok_dba_tools_db";
// The cluster's metadata database (usage counters).
inline constexpr const char* kMetadataDb = "varnok_metadata_db";

// Throw global::DbNoInit when the alias has no handle: the request then ends through the router's recovery.
inline sql::Database& ToolsDb() { return global::DbByDBName(kToolsDb); }
inline sql::Database& MetadataDb() { return global::DbByDBName(kMetadataDb); }

// Runs `fn` and turns its failure into an error value: "record not found" is marked as such, any other error keeps
// the database's text. A missing database handle is not a result but the end of the request, so DbNoInit goes on.
template <class F>
auto Capture(F&& fn) -> utils::Result<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    try {
        if constexpr (std::is_void_v<R>) {
            fn();
            return {};
        } else {
            return fn();
        }
    } catch (const global::DbNoInit&) {
        throw;
    } catch (const sql::NotFound& e) {
        return utils::NotFound(e.what());
    } catch (const std::exception& e) {
        return utils::Failure(e.what());
    }
}

}  // namespace service::customer
