/*
 * Hands out shared database handles: the primary one through an atomic pointer, those by alias
 * from a map under a reader-writer lock. The Require variants build on the plain lookups and turn
 * null into DbNoInit.
 */
#include "runtime/databases.h"

#include <mutex>
#include <utility>

namespace runtime {

std::shared_ptr<sql::Database> Databases::Primary() const { return primary_.load(std::memory_order_acquire); }

std::shared_ptr<sql::Database> Databases::RequirePrimary() const {
    auto db = Primary();
    if (!db) throw DbNoInit();
    return db;
}

void Databases::SetPrimary(std::shared_ptr<sql::Database> db) { primary_.store(std::move(db), std::memory_order_release); }

void Databases::SetList(Map list) {
    std::unique_lock lock(list_mu_);
    list_ = std::move(list);
}

std::shared_ptr<sql::Database> Databases::ByAlias(const std::string& alias) const {
    std::shared_lock lock(list_mu_);
    auto it = list_.find(alias);
    return it == list_.end() ? nullptr : it->second;
}

sql::Database& Databases::RequireAlias(const std::string& alias) const {
    auto db = ByAlias(alias);
    if (!db) throw DbNoInit();
    // The local pointer ends here; the map's own entry keeps the referenced handle alive.
    return *db;
}

}  // namespace runtime
