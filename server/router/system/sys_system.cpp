#include "router/system/sys_system.h"

#include "api/v1/system/sys_system.h"
#include "middleware/groups.h"
#include "platform/http/engine.h"

namespace router::system {

void SysRouter::InitSystemRouter(http::RouterGroup& private_group) {
    // Every route of the page is audited, reads included: the configuration holds the secrets of the deployment.
    http::RouterGroup audited = middleware::AuditedGroup(private_group, "/system");
    using v1::system::SystemApi;
    audited.POST("/getSystemConfig", SystemApi::GetSystemConfig);
    audited.POST("/setSystemConfig", SystemApi::SetSystemConfig);
    audited.POST("/getServerInfo", SystemApi::GetServerInfo);
    audited.POST("/reloadSystem", SystemApi::ReloadSystem);
}

}  // namespace router::system
