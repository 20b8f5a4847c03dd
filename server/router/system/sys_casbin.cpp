#include "router/system/sys_casbin.h"

#include "api/v1/system/sys_casbin.h"
#include "middleware/operation_record.h"
#include "platform/http/engine.h"

namespace router::system {

void CasbinRouter::InitCasbinRouter(http::RouterGroup& private_group) {
    http::RouterGroup audited = private_group.Group("/casbin", middleware::OperationRecord());
    http::RouterGroup plain = private_group.Group("/casbin");
    using v1::system::CasbinApi;
    audited.POST("/updateCasbin", CasbinApi::UpdateCasbin);
    plain.POST("/getPolicyPathByAuthorityId", CasbinApi::GetPolicyPathByAuthorityId);
}

}  // namespace router::system
