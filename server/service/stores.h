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
namespace redis {
class Client;
}
namespace service::customer {
class CodeSendLock;
class LandingStore;
}  // namespace service::customer
namespace service::media {
class CollectJobLock;
}

namespace service {

struct Stores {
    captcha::Store& captchas;  // answers of the captchas handed out
    // Revoked tokens; start-up (and tests) may install a new set, so it is read through this call.
    std::function<cache::ExpiringSet&()> token_blacklist;
    concurrency::SingleFlight<std::string>& token_renewals;  // renewals of one old token share one signing
    std::function<std::shared_ptr<redis::Client>()> redis;   // null unless Redis answered at start
    media::CollectJobLock& collect_jobs;                      // one collection job at a time
    customer::LandingStore& landings;                         // marketplace landings shown after their redirect
    customer::CodeSendLock& code_sends;                       // one verification code sent at a time
};

}  // namespace service
