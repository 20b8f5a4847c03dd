#include "router/system/sys_system.h"

#include "api/v1/system/enter.h"
#include "middleware/groups.h"
#include "platform/http/engine.h"
#include "router/handle.h"

namespace router::system {

void SysRouter::InitSystemRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis) {
    // Every route of the page is audited, reads included: the configuration holds the secrets of the deployment.
    http::RouterGroup audited = middleware::AuditedGroup(private_group, "/system");
    audited.POST("/getSystemConfig", Handle(apis.system_api, &v1::system::SystemApi::GetSystemConfig));
    audited.POST("/setSystemConfig", Handle(apis.system_api, &v1::system::SystemApi::SetSystemConfig));
    audited.POST("/getServerInfo", Handle(apis.system_api, &v1::system::SystemApi::GetServerInfo));
    audited.POST("/reloadSystem", Handle(apis.system_api, &v1::system::SystemApi::ReloadSystem));
}

}  // namespace router::system
