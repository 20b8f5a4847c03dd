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

namespace global {
namespace {

// Process-wide state lives until the process ends and is never destroyed: threads that outlive main (the
// configuration watcher, handlers finishing during exit) must never meet a destroyed object.
template <class T, class... A>
T& Immortal(A&&... args) {
    return *new T(std::forward<A>(args)...);
}

auto& g_config =
    Immortal<std::atomic<std::shared_ptr<const config::Server>>>(std::make_shared<const config::Server>());
auto& g_loader = Immortal<std::atomic<std::shared_ptr<config::ConfigLoader>>>();
auto& g_primary = Immortal<std::atomic<std::shared_ptr<sql::Database>>>();
auto& g_redis = Immortal<std::atomic<std::shared_ptr<redis::Client>>>();

auto& g_db_list_lock = Immortal<std::shared_mutex>();
auto& g_db_list = Immortal<DatabaseMap>();

// Used until the configured logger exists: JSON lines on standard error, every level.
class StderrLogger final : public logging::Logger {
public:
    bool Enabled(logging::Level) const override { return true; }
    void Write(logging::Level level, std::string_view message, std::span<const logging::Field>,
               const std::source_location&) override {
        std::lock_guard lock(mu_);
        std::fprintf(stderr, "{\"level\":\"%s\",\"message\":\"%.*s\"}\n", logging::LevelName(level),
                     static_cast<int>(message.size()), message.data());
    }

private:
    std::mutex mu_;
};

auto& g_blacklist =
    Immortal<std::atomic<std::shared_ptr<cache::ExpiringSet>>>(std::make_shared<cache::ExpiringSet>());

auto& g_log = Immortal<std::atomic<std::shared_ptr<logging::Logger>>>(std::make_shared<StderrLogger>());
// The current logger and blacklist for readers: both are kept alive until exit, so readers need no reference count
// (and no lock).
std::atomic<logging::Logger*> g_log_raw{g_log.load().get()};
std::atomic<cache::ExpiringSet*> g_blacklist_raw{g_blacklist.load().get()};

}  // namespace

// Bumped after every swap of the snapshot. Readers keep the snapshot they saw last per thread and load the shared
// one only when the count moved: loading an atomic shared_ptr takes a lock that every request thread would contend
// on several times per request.
std::atomic<std::uint64_t> g_config_version{1};

std::shared_ptr<const config::Server> Config() {
    thread_local std::shared_ptr<const config::Server> seen_snapshot;
    thread_local std::uint64_t seen_version = 0;
    const std::uint64_t version = g_config_version.load(std::memory_order_acquire);
    if (version != seen_version) {
        seen_snapshot = g_config.load(std::memory_order_acquire);
        seen_version = version;
    }
    return seen_snapshot;
}

void StoreConfig(std::shared_ptr<const config::Server> snapshot) {
    g_config.store(std::move(snapshot), std::memory_order_release);
    g_config_version.fetch_add(1, std::memory_order_acq_rel);
}

void UpdateConfig(const std::function<void(config::Server&)>& edit) {
    auto current = g_config.load(std::memory_order_acquire);
    for (;;) {
        auto next = std::make_shared<config::Server>(*current);
        edit(*next);
        std::shared_ptr<const config::Server> desired = std::move(next);
        if (g_config.compare_exchange_weak(current, desired, std::memory_order_acq_rel)) {
            g_config_version.fetch_add(1, std::memory_order_acq_rel);
            return;
        }
    }
}

std::shared_ptr<config::ConfigLoader> ConfigLoader() { return g_loader.load(); }
void SetConfigLoader(std::shared_ptr<config::ConfigLoader> loader) { g_loader.store(std::move(loader)); }

logging::Logger& Log() {
    // Loggers live until exit (see SetLog), so a plain pointer is enough and handing out a reference is safe.
    return *g_log_raw.load(std::memory_order_acquire);
}
void SetLog(std::shared_ptr<logging::Logger> logger) {
    static auto& keep_mu = Immortal<std::mutex>();
    // Earlier loggers stay alive: a reader may still hold a reference from Log().
    static auto& keep = Immortal<std::vector<std::shared_ptr<logging::Logger>>>();
    std::lock_guard lock(keep_mu);
    keep.push_back(logger);
    g_log_raw.store(logger.get(), std::memory_order_release);
    g_log.store(std::move(logger), std::memory_order_release);
}

std::shared_ptr<sql::Database> PrimaryDB() { return g_primary.load(std::memory_order_acquire); }
std::shared_ptr<sql::Database> RequirePrimaryDB() {
    auto db = PrimaryDB();
    if (!db) throw DbNoInit();
    return db;
}

void SetPrimaryDB(std::shared_ptr<sql::Database> db) { g_primary.store(std::move(db), std::memory_order_release); }

void SetDatabaseList(DatabaseMap list) {
    std::unique_lock lock(g_db_list_lock);
    g_db_list = std::move(list);
}
std::shared_mutex& DBListLock() { return g_db_list_lock; }

std::shared_ptr<sql::Database> GetGlobalDBByDBName(const std::string& alias) {
    std::shared_lock lock(g_db_list_lock);
    auto it = g_db_list.find(alias);
    return it == g_db_list.end() ? nullptr : it->second;
}

sql::Database& DbByDBName(const std::string& alias) {
    auto db = GetGlobalDBByDBName(alias);
    if (!db) throw DbNoInit();
    // Handles in the list live until exit.
    return *db;
}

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
