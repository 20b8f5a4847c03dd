#pragma once
// Process-wide state, read only by start-up (app/, initialize/): it builds the services and hands them what they
// use (runtime::Facilities and the stores). Items are built during start-up; afterwards they are read
// concurrently. The configuration is an immutable snapshot: readers take the current one, writers swap a whole new
// one in.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "config/server.h"
#include "runtime/databases.h"

namespace logging { class Logger; }
namespace sql { class Database; }
namespace redis { class Client; }
namespace config { class ConfigLoader; }
namespace cache { class ExpiringSet; }
namespace captcha { class Store; }
namespace concurrency {
template <class T>
class SingleFlight;
}

namespace runtime {
class Configuration;
class Facilities;
class Logs;
}  // namespace runtime

namespace global {

// --- what services are given -----------------------------------------------------------------------------------
// The facilities over the process's own holders below (configuration, databases, logger, messages).
const runtime::Facilities& Facilities();
runtime::Configuration& ConfigHolder();
runtime::Databases& DatabaseHolder();
runtime::Logs& LogHolder();

// --- configuration -------------------------------------------------------------------------------------------
// The current snapshot; never null (an empty configuration before loading).
std::shared_ptr<const config::Server> Config();
void StoreConfig(std::shared_ptr<const config::Server> snapshot);
// Copies the current snapshot, applies `edit` and swaps the copy in; retried when another writer swapped first,
// so concurrent edits are never lost.
void UpdateConfig(const std::function<void(config::Server&)>& edit);

// The loader bound to the chosen file (write-back goes through it).
std::shared_ptr<config::ConfigLoader> ConfigLoader();
void SetConfigLoader(std::shared_ptr<config::ConfigLoader> loader);

// --- logger --------------------------------------------------------------------------------------------------
// Before the logger is built this is a logger that writes JSON lines to standard error.
logging::Logger& Log();
void SetLog(std::shared_ptr<logging::Logger> logger);

// --- databases -----------------------------------------------------------------------------------------------
std::shared_ptr<sql::Database> PrimaryDB();  // may be null
// The primary handle for work that cannot go on without it: throws DbNoInit when there is none, which the
// router's recovery turns into the end of the request.
std::shared_ptr<sql::Database> RequirePrimaryDB();
void SetPrimaryDB(std::shared_ptr<sql::Database> db);

using DatabaseMap = runtime::Databases::Map;  // a value may be null
// Replaces the list (start-up only).
void SetDatabaseList(DatabaseMap list);

// The handle for an alias, or null when the alias is unknown or has no handle. Never throws.
std::shared_ptr<sql::Database> GetGlobalDBByDBName(const std::string& alias);

// Thrown by DbByDBName; the HTTP layer's recovery step answers it with 500.
using DbNoInit = runtime::DbNoInit;
// The handle for an alias; throws DbNoInit when the alias is unknown or has no handle.
sql::Database& DbByDBName(const std::string& alias);

// --- redis ---------------------------------------------------------------------------------------------------
std::shared_ptr<redis::Client> RedisClient();  // null unless a ping succeeded at start
void SetRedisClient(std::shared_ptr<redis::Client> client);

// --- console tokens ------------------------------------------------------------------------------------------
// Revoked tokens (whole token texts). Until start-up installs the configured set its entries never expire.
cache::ExpiringSet& TokenBlacklistCache();
// Installs a new set (start-up, tests); earlier sets stay alive for readers still holding them.
void SetTokenBlacklistCache(std::shared_ptr<cache::ExpiringSet> set);
// Renewals of one old token share one signing (key "JWT:" + the old token); a failed signing reaches every caller
// as the same exception.
concurrency::SingleFlight<std::string>& TokenRenewalGroup();

// --- captcha -------------------------------------------------------------------------------------------------
// The answers of the captchas handed out, shared by every request (login verifies with clear = true).
captcha::Store& CaptchaStore();

// --- translation ---------------------------------------------------------------------------------------------
// The text of a message key in the current language; the key itself when unknown or before loading.
std::string Translate(std::string_view key);
// The text of a message key in `language` (the current language's rules for unknown languages and keys).
std::string TranslateIn(std::string_view language, std::string_view key);

}  // namespace global
