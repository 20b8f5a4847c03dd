#pragma once
// A start-up assembly of a test's own over the process's holders (global's): fresh in-process stores (user states,
// sign-in throttle, locks), every service and every handler, built the way the server builds them. Each test that
// makes one starts with empty stores.
#include "api/v1/enter.h"
#include "global/global.h"
#include "initialize/local_stores.h"
#include "middleware/groups.h"
#include "service/enter.h"
#include "service/lock.h"
#include "service/stores.h"

namespace testsupport {

struct TestAssembly {
    const runtime::Facilities& env = global::Facilities();
    initialize::LocalStores local{env};
    service::ServiceGroup services{env, local.stores()};
    v1::ApiGroup apis{env, services};
    middleware::AccessChecks checks{env, local.stores().user_states, services.system.jwt_service,
                                    services.system.casbin_service, services.system.operation_record_service};

    v1::system::ApiGroup& system() { return apis.system; }
};

}  // namespace testsupport

namespace testsupport {

// One assembly for the whole test process, built on first use and never destroyed (routes may hold its handlers).
inline TestAssembly& ProcessTestAssembly() {
    static auto* assembly = new TestAssembly;
    return *assembly;
}

}  // namespace testsupport

namespace testsupport {

// The system module's handlers and services of the process's test assembly.
inline v1::system::ApiGroup& SystemApis() { return ProcessTestAssembly().apis.system; }
inline service::system::ServiceGroup& SystemServices() { return ProcessTestAssembly().services.system; }

}  // namespace testsupport
