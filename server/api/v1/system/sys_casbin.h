#pragma once
// CasbinApi: the handlers that read and replace a role's access rules (/casbin/...).
namespace http {
class Context;
}

namespace v1::system {

struct CasbinApi {
    static void UpdateCasbin(http::Context& c);                // POST /casbin/updateCasbin
    static void GetPolicyPathByAuthorityId(http::Context& c);  // POST /casbin/getPolicyPathByAuthorityId
};

}  // namespace v1::system
