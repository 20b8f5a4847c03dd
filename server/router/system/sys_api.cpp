#include "router/system/sys_api.h"

#include "api/v1/system/sys_api.h"
#include "middleware/groups.h"
#include "platform/http/engine.h"

namespace router::system {

void ApiRouter::InitApiRouter(http::RouterGroup& private_group) {
    http::RouterGroup audited = middleware::AuditedGroup(private_group, "/api");
    http::RouterGroup plain = private_group.Group("/api");
    using v1::system::SystemApiApi;
    audited.POST("/createApi", SystemApiApi::CreateApi);
    audited.POST("/deleteApi", SystemApiApi::DeleteApi);
    audited.POST("/getApiById", SystemApiApi::GetApiById);
    audited.POST("/updateApi", SystemApiApi::UpdateApi);
    audited.DELETE("/deleteApisByIds", SystemApiApi::DeleteApisByIds);
    plain.POST("/getAllApis", SystemApiApi::GetAllApis);
    plain.POST("/getApiList", SystemApiApi::GetApiList);
}

}  // namespace router::system
