#pragma once
// The in-process stores of one process: what the start-up assembly hands the services. The captcha answers, revoked
// tokens, renewal group, Redis client, configuration file and holders are the process's own (global's); the user
// states, the sign-in throttle, the locks and the landing pages are made here. Tests build their own, so each case starts empty.
#include <memory>

namespace runtime {
class Facilities;
}
namespace service {
class LocalLock;
struct Stores;
}  // namespace service
namespace service::system {
class LocalLoginThrottle;
class LocalUserStateStore;
}  // namespace service::system
namespace service::customer {
class InProcessCodeSendLock;
class InProcessLandingStore;
}  // namespace service::customer
namespace service::media {
class InProcessCollectJobLock;
}

namespace initialize {

class LocalStores {
public:
    explicit LocalStores(const runtime::Facilities& env);
    ~LocalStores();
    LocalStores(const LocalStores&) = delete;
    LocalStores& operator=(const LocalStores&) = delete;

    service::Stores& stores() { return *stores_; }

private:
    std::unique_ptr<service::system::LocalUserStateStore> user_states_;
    std::unique_ptr<service::system::LocalLoginThrottle> login_throttle_;
    std::unique_ptr<service::LocalLock> generation_lock_;
    std::unique_ptr<service::LocalLock> setup_lock_;
    std::unique_ptr<service::media::InProcessCollectJobLock> collect_jobs_;
    std::unique_ptr<service::customer::InProcessLandingStore> landings_;
    std::unique_ptr<service::customer::InProcessCodeSendLock> code_sends_;
    std::unique_ptr<service::Stores> stores_;
};

}  // namespace initialize
