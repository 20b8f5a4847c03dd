#include "global/global.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/cache/expiring_set.h"
#include "platform/captcha/store.h"
#include "platform/log/logger.h"
#include "platform/sync/single_flight.h"
#include "global/translator.h"
#include "runtime/configuration.h"
#include "runtime/facilities.h"
#include "runtime/logs.h"

namespace global {
namespace {

// Process-wide state lives until the process ends and is never destroyed: threads that outlive main (the
// configuration watcher, handlers finishing during exit) must never meet a destroyed object.
template <class T, class... A>
T& Immortal(A&&... args) {
    return *new T(std::forward<A>(args)...);
}

auto& g_config = Immortal<runtime::Configuration>();
auto& g_databases = Immortal<runtime::Databases>();
auto& g_logs = Immortal<runtime::Logs>();
auto& g_loader = Immortal<std::atomic<std::shared_ptr<config::ConfigLoader>>>();
auto& g_redis = Immortal<std::atomic<std::shared_ptr<redis::Client>>>();

auto& g_blacklist =
    Immortal<std::atomic<std::shared_ptr<cache::ExpiringSet>>>(std::make_shared<cache::ExpiringSet>());
// The current blacklist for readers: sets are kept alive until exit, so readers need no reference count (and no
// lock).
std::atomic<cache::ExpiringSet*> g_blacklist_raw{g_blacklist.load().get()};

}  // namespace

runtime::Configuration& ConfigHolder() { return g_config; }
runtime::Databases& DatabaseHolder() { return g_databases; }
runtime::Logs& LogHolder() { return g_logs; }

const runtime::Facilities& Facilities() {
    static auto& facilities = Immortal<runtime::Facilities>(g_config, g_databases, g_logs, MessageTranslator());
    return facilities;
}

std::shared_ptr<const config::Server> Config() { return g_config.Current(); }
void StoreConfig(std::shared_ptr<const config::Server> snapshot) { g_config.Store(std::move(snapshot)); }
void UpdateConfig(const std::function<void(config::Server&)>& edit) { g_config.Update(edit); }

std::shared_ptr<config::ConfigLoader> ConfigLoader() { return g_loader.load(); }
void SetConfigLoader(std::shared_ptr<config::ConfigLoader> loader) { g_loader.store(std::move(loader)); }

logging::Logger& Log() { return g_logs.Current(); }
void SetLog(std::shared_ptr<logging::Logger> logger) { g_logs.Install(std::move(logger)); }

std::shared_ptr<sql::Database> PrimaryDB() { return g_databases.Primary(); }
std::shared_ptr<sql::Database> RequirePrimaryDB() { return g_databases.RequirePrimary(); }
void SetPrimaryDB(std::shared_ptr<sql::Database> db) { g_databases.SetPrimary(std::move(db)); }

void SetDatabaseList(DatabaseMap list) { g_databases.SetList(std::move(list)); }
std::shared_ptr<sql::Database> GetGlobalDBByDBName(const std::string& alias) { return g_databases.ByAlias(alias); }
sql::Database& DbByDBName(const std::string& alias) { return g_databases.RequireAlias(alias); }

cache::ExpiringSet& TokenBlacklistCache() {
    // Sets are kept until exit (see SetTokenBlacklistCache), so the reference stays valid.
    return *g_blacklist_raw.load(std::memory_order_acquire);
}
void SetTokenBlacklistCache(std::shared_ptr<cache::ExpiringSet> set) {
    static auto& keep_mu = Immortal<std::mutex>();
    static auto& keep = Immortal<std::vector<std::shared_ptr<cache::ExpiringSet>>>();
    std::lock_guard lock(keep_mu);
    // The set replaced stays alive: a reader may still hold a reference from TokenBlacklistCache().
    cache::ExpiringSet* raw = set.get();
    keep.push_back(g_blacklist.exchange(std::move(set), std::memory_order_acq_rel));
    g_blacklist_raw.store(raw, std::memory_order_release);
}

concurrency::SingleFlight<std::string>& TokenRenewalGroup() {
    static auto& group = Immortal<concurrency::SingleFlight<std::string>>();
    return group;
}

captcha::Store& CaptchaStore() {
    static auto& store = Immortal<captcha::Store>();
    return store;
}

std::shared_ptr<redis::Client> RedisClient() { return g_redis.load(std::memory_order_acquire); }
void SetRedisClient(std::shared_ptr<redis::Client> client) { g_redis.store(std::move(client)); }

}  // namespace global
