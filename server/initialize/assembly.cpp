#include "initialize/assembly.h"

#include "api/v1/enter.h"
#include "global/global.h"
#include "service/enter.h"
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
        };
        auto* services = new service::ServiceGroup(env, *stores);
        auto* apis = new v1::ApiGroup(env, *services);
        return new Assembly{*stores, *services, *apis};
    }();
    return *assembly;
}

}  // namespace initialize
