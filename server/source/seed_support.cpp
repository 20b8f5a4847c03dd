/*
 * Builds the errors the seed initializers throw; the Wrap functions and MissingDependency only
 * return them, so the caller must write the throw, and the string overload alone sets the format.
 */
#include "source/seed_support.h"

namespace source {

std::shared_ptr<sql::Database> RequireDb(const InitContext& ctx) {
    auto db = service::system::InitDb(ctx);
    if (!db) throw InitError("missing db in context");
    return db;
}

InitError Wrap(const std::string& message, const std::string& cause) { return InitError(message + ": " + cause); }

InitError Wrap(const std::string& message, const std::exception& cause) { return Wrap(message, cause.what()); }

InitError MissingDependency(const std::string& message) { return Wrap(message, "missing dependent value in context"); }

}  // namespace source
