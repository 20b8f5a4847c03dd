#pragma once
// What the seed initializers share: the handle they work on, the failures they report, the context entries they
// hand on and the look-ups their DataInserted answers rest on.
#include <any>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/sql/database.h"
#include "service/system/init_registry.h"

namespace source {

using service::system::InitContext;
using service::system::InitError;

// The primary handle under "db"; throws "missing db in context" when there is none.
std::shared_ptr<sql::Database> RequireDb(const InitContext& ctx);

// `cause` with `message` in front, as "message: cause".
InitError Wrap(const std::string& message, const std::exception& cause);
InitError Wrap(const std::string& message, const std::string& cause);

// "missing dependent value in context", wrapped with `message`.
InitError MissingDependency(const std::string& message);

// The value an earlier initializer put under `key`, or nothing when it is absent or of another type.
template <class T>
std::optional<T> ContextValue(const InitContext& ctx, const std::string& key) {
    auto it = ctx.find(key);
    if (it == ctx.end()) return std::nullopt;
    if (const T* v = std::any_cast<T>(&it->second)) return *v;
    return std::nullopt;
}

// How a DataInserted look-up answers when the database fails with anything but "no such row".
enum class OnLookupError { CountsAsInserted, CountsAsMissing };

// Runs `lookup` (true: the marker row is there) on the context's handle; false without a handle and when the
// row is missing (sql::NotFound); other failures answer as `on_error` says.
template <class F>
bool MarkerPresent(const InitContext& ctx, OnLookupError on_error, F&& lookup) {
    auto db = service::system::InitDb(ctx);
    if (!db) return false;
    try {
        return lookup(*db);
    } catch (const sql::NotFound&) {
        return false;
    } catch (const std::exception&) {
        return on_error == OnLookupError::CountsAsInserted;
    }
}

}  // namespace source
