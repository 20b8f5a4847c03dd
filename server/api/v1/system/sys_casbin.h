#pragma once
// CasbinApi: the handlers that read and replace a role's access rules (/casbin/...).
#include "api/v1/answers.h"

namespace http {
class Context;
}
namespace runtime {
class Facilities;
}
namespace service::system {
class CasbinService;
}  // namespace service::system

namespace v1::system {

class CasbinApi {
public:
    CasbinApi(const runtime::Facilities& env, service::system::CasbinService& casbin)
        : env_(env), answers_(env), casbin_(casbin) {}

    void UpdateCasbin(http::Context& c);                // POST /casbin/updateCasbin
    void GetPolicyPathByAuthorityId(http::Context& c);  // POST /casbin/getPolicyPathByAuthorityId

private:
    const runtime::Facilities& env_;
    Answers answers_;
    service::system::CasbinService& casbin_;
};

}  // namespace v1::system
