#include "router/system/sys_casbin.h"

#include "api/v1/system/sys_casbin.h"
#include "middleware/groups.h"
#include "platform/http/engine.h"

namespace router::system {

void CasbinRouter::InitCasbinRouter(http::RouterGroup& private_group) {
    http::RouterGroup audited = middleware::AuditedGroup(private_group, "/casbin");
    http::RouterGroup plain = private_group.Group("/casbin");
    using v1::system::CasbinApi;
    audited.POST("/updateCasbin", CasbinApi::UpdateCasbin);
    plain.POST("/getPolicyPathByAuthorityId", CasbinApi::GetPolicyPathByAuthorityId);
}

}  // namespace router::system
