/*
 * Builds the stores this process keeps in memory, then bundles them with the process-wide ones
 * into the single service::Stores that stores() hands out. The bundle is made last, from objects
 * that already exist, and because stores_ is declared after the other members it is destroyed
 * first.
 */
#include "initialize/local_stores.h"

#include "config/server.h"
#include "global/global.h"
#include "runtime/facilities.h"
#include "service/customer/code_send_lock.h"
#include "service/customer/landing_store.h"
#include "service/lock.h"
#include "service/media/collect_job_lock.h"
#include "service/stores.h"
#include "service/system/login_throttle.h"
#include "service/system/user_state.h"

namespace initialize {

// Two callbacks keep a reference to env, so env must outlive this object.
LocalStores::LocalStores(const runtime::Facilities& env)
    : user_states_(std::make_unique<service::system::LocalUserStateStore>(
          [&env](std::uint64_t id) { return service::system::LoadUserState(env, id); })),
      login_throttle_(std::make_unique<service::system::LocalLoginThrottle>(
          [&env] { return service::system::ThrottlePolicy::From(env.Config()->login_throttle); })),
      generation_lock_(std::make_unique<service::LocalLock>()),
      setup_lock_(std::make_unique<service::LocalLock>()),
      collect_jobs_(std::make_unique<service::media::InProcessCollectJobLock>()),
      landings_(std::make_unique<service::customer::InProcessLandingStore>()),
      code_sends_(std::make_unique<service::customer::InProcessCodeSendLock>()) {
    // The captcha store and renewal group are fetched once here; the lambdas look up their global
    // at each call and so see a Redis client set later.
    stores_ = std::make_unique<service::Stores>(service::Stores{
        global::CaptchaStore(),
        []() -> cache::ExpiringSet& { return global::TokenBlacklistCache(); },
        global::TokenRenewalGroup(),
        [] { return global::RedisClient(); },
        *user_states_,
        *login_throttle_,
        *generation_lock_,
        *setup_lock_,
        *collect_jobs_,
        *landings_,
        *code_sends_,
        [] { return global::ConfigLoader(); },
        [](const std::function<void(config::Server&)>& edit) { global::UpdateConfig(edit); },
        [](std::shared_ptr<sql::Database> db) { global::SetPrimaryDB(std::move(db)); },
    });
}

// Defined here because deleting through unique_ptr needs the complete types, which the header only
// forward-declares.
LocalStores::~LocalStores() = default;

}  // namespace initialize
