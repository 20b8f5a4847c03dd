#include "initialize/assembly.h"

#include "api/v1/enter.h"
#include "global/global.h"
#include "initialize/local_stores.h"
#include "middleware/groups.h"
#include "service/enter.h"
#include "service/stores.h"

namespace initialize {

const Assembly& ProcessAssembly() {
    static const Assembly* const assembly = [] {
        const runtime::Facilities& env = global::Facilities();
        auto* stores = new LocalStores(env);
        auto* services = new service::ServiceGroup(env, stores->stores());
        auto* apis = new v1::ApiGroup(env, *services);
        auto* checks = new middleware::AccessChecks{env, stores->stores().user_states, services->system.jwt_service,
                                                    services->system.casbin_service,
                                                    services->system.operation_record_service};
        return new Assembly{stores->stores(), *services, *apis, *checks};
    }();
    return *assembly;
}

}  // namespace initialize
