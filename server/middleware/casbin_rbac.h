#pragma once
// The policy check of every private route: the caller's role (the token's AuthorityId) must hold a rule for the
// routed path and the method, or the request is answered "权限不足" and stops here. With system.env "develop"
// every request passes unchecked.
#include "platform/http/context.h"

namespace runtime {
class Facilities;
}
namespace service::system {
class CasbinService;
}

namespace middleware {

inline constexpr const char* kPermissionDenied = "权限不足";

http::Handler CasbinHandler(const runtime::Facilities& env, service::system::CasbinService& policy);

}  // namespace middleware
