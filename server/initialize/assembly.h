#pragma once
// The start-up assembly: every service and handler of the console, built once with what each uses (the
// facilities and the stores), and held until exit. The routes call the handlers held here.
namespace v1 {
struct ApiGroup;
}
namespace service {
struct ServiceGroup;
struct Stores;
}  // namespace service

namespace middleware {
struct AccessChecks;
}

namespace initialize {

struct Assembly {
    const service::Stores& stores;
    service::ServiceGroup& services;
    v1::ApiGroup& apis;
    const middleware::AccessChecks& checks;  // what the private groups' steps use
};

// The process's assembly over global's holders, built on first use; never destroyed (handlers may still run while
// the process exits).
const Assembly& ProcessAssembly();

}  // namespace initialize
