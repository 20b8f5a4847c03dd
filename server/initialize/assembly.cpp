/*
 * Builds the stores, services and handlers on the first call and returns the same objects
 * afterwards. The static's initialisation runs once even when threads race. Each layer takes
 * references to the one before, so stores come before services and services before handlers.
 */
#include "initialize/assembly.h"

#include "api/v1/enter.h"
#include "global/global.h"
#include "service/enter.h"
#include "service/customer/code_send_lock.h"
#include "service/customer/landing_store.h"
#include "service/media/collect_job_lock.h"
#include "service/stores.h"

namespace initialize {

const Assembly& ProcessAssembly() {
    static const Assembly* const assembly = [] {
        const runtime::Facilities& env = global::Facilities();
        auto* stores = new service::Stores{
            global::CaptchaStore(),
            [] () -> cache::ExpiringSet& { return global::TokenBlacklistCache(); },
            global::TokenRenewalGroup(),
            [] { return global::RedisClient(); },
            *new service::media::InProcessCollectJobLock,
            *new service::customer::InProcessLandingStore,
            *new service::customer::InProcessCodeSendLock,
        };
        auto* services = new service::ServiceGroup(env, *stores);
        auto* apis = new v1::ApiGroup(env, *services);
        return new Assembly{*stores, *services, *apis};
    }();
    return *assembly;
}

}  // namespace initialize
