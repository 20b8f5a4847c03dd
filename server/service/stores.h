#pragma once
// The process's shared state that services read and write, handed to them at start-up. Each store is what one
// process keeps in memory today; a deployment of several processes swaps in shared implementations behind the
// same types.
#include <functional>
#include <memory>
#include <string>

namespace cache {
class ExpiringSet;
}
namespace captcha {
class Store;
}
namespace concurrency {
template <class T>
class SingleFlight;
}
namespace config {
class ConfigLoader;
struct Server;
}
namespace redis {
class Client;
}
namespace sql {
class Database;
}

namespace service::system {
class LoginThrottle;
class UserStateStore;
}  // namespace service::system
namespace service::customer {
class CodeSendLock;
class LandingStore;
}  // namespace service::customer
namespace service::media {
class CollectJobLock;
}

namespace service {

class Lock;

struct Stores {
    captcha::Store& captchas;  // answers of the captchas handed out
    // Revoked tokens; start-up (and tests) may install a new set, so it is read through this call.
    std::function<cache::ExpiringSet&()> token_blacklist;
    concurrency::SingleFlight<std::string>& token_renewals;  // renewals of one old token share one signing
    std::function<std::shared_ptr<redis::Client>()> redis;   // null unless Redis answered at start
    system::UserStateStore& user_states;  // what the token check knows of each console user
    system::LoginThrottle& login_throttle;  // failed sign-ins per name and address
    Lock& generation_lock;                // one code generation (or rollback) at a time
    Lock& setup_lock;                     // one first-run database set-up at a time
    media::CollectJobLock& collect_jobs;  // one collection job at a time
    customer::LandingStore& landings;     // marketplace landings shown after their redirect
    customer::CodeSendLock& code_sends;   // one verification code sent at a time

    // The process's own holders that a few services change: the configuration file written back, the
    // configuration edited in place (a whole new snapshot swapped in), the primary database opened by set-up.
    std::function<std::shared_ptr<config::ConfigLoader>()> config_file;
    std::function<void(const std::function<void(config::Server&)>& edit)> edit_config;
    std::function<void(std::shared_ptr<sql::Database> db)> open_primary;
};

}  // namespace service
