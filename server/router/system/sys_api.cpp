/*
 * Mounts the API registry routes under /api on the private group. Which of the two groups a route
 * is registered on decides whether a call passes the audit step; the URL prefix is the same for
 * both.
 */
#include "router/system/sys_api.h"

#include "api/v1/system/enter.h"
#include "middleware/groups.h"
#include "platform/http/engine.h"
#include "router/handle.h"

namespace router::system {

void ApiRouter::InitApiRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis) {
    http::RouterGroup audited = middleware::AuditedGroup(private_group, "/api");
    http::RouterGroup plain = private_group.Group("/api");
    audited.POST("/createApi", Handle(apis.system_api_api, &v1::system::SystemApiApi::CreateApi));
    audited.POST("/deleteApi", Handle(apis.system_api_api, &v1::system::SystemApiApi::DeleteApi));
    // A lookup by its name, yet it sits on the audited group, unlike the two list routes below.
    audited.POST("/getApiById", Handle(apis.system_api_api, &v1::system::SystemApiApi::GetApiById));
    audited.POST("/updateApi", Handle(apis.system_api_api, &v1::system::SystemApiApi::UpdateApi));
    // The bulk delete uses DELETE, while the single delete above uses POST.
    audited.DELETE("/deleteApisByIds", Handle(apis.system_api_api, &v1::system::SystemApiApi::DeleteApisByIds));
    plain.POST("/getAllApis", Handle(apis.system_api_api, &v1::system::SystemApiApi::GetAllApis));
    plain.POST("/getApiList", Handle(apis.system_api_api, &v1::system::SystemApiApi::GetApiList));
}

}  // namespace router::system
