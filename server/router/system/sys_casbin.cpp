/*
 * Mounts the access rule routes under /casbin on the private group: changing the rules is audited,
 * while reading a role's policy paths is not, though both are POST.
 */
#include "router/system/sys_casbin.h"

#include "api/v1/system/enter.h"
#include "middleware/groups.h"
#include "platform/http/engine.h"
#include "router/handle.h"

namespace router::system {

void CasbinRouter::InitCasbinRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis) {
    http::RouterGroup audited = middleware::AuditedGroup(private_group, "/casbin");
    http::RouterGroup plain = private_group.Group("/casbin");
    audited.POST("/updateCasbin", Handle(apis.casbin_api, &v1::system::CasbinApi::UpdateCasbin));
    plain.POST("/getPolicyPathByAuthorityId", Handle(apis.casbin_api, &v1::system::CasbinApi::GetPolicyPathByAuthorityId));
}

}  // namespace router::system
