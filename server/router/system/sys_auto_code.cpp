#include "router/system/sys_auto_code.h"

#include "api/v1/system/sys_auto_code.h"
#include "api/v1/system/sys_auto_code_history.h"
#include "api/v1/system/sys_auto_code_package.h"
#include "api/v1/system/sys_auto_code_plugin.h"
#include "platform/http/engine.h"

namespace router::system {

void AutoCodeRouter::InitAutoCodeRouter(http::RouterGroup& private_group) {
    http::RouterGroup group = private_group.Group("/autoCode");
    using v1::system::AutoCodeApi;
    group.GET("/getDB", AutoCodeApi::GetDB);
    group.GET("/getTables", AutoCodeApi::GetTables);
    group.GET("/getColumn", AutoCodeApi::GetColumn);
    group.POST("/preview", AutoCodeApi::PreviewTemp);
    group.POST("/createTemp", AutoCodeApi::CreateTemp);
    group.POST("/createPlug", v1::system::AutoCodePluginApi::CreatePlug);
    group.POST("/installPlugin", v1::system::AutoCodePluginApi::InstallPlugin);
    using v1::system::AutoCodePackageApi;
    group.POST("/createPackage", AutoCodePackageApi::CreatePackage);
    group.POST("/getPackage", AutoCodePackageApi::GetPackage);
    group.POST("/delPackage", AutoCodePackageApi::DelPackage);
    using v1::system::AutoCodeHistoryApi;
    group.POST("/getMeta", AutoCodeHistoryApi::GetMeta);
    group.POST("/rollback", AutoCodeHistoryApi::RollBack);
    group.POST("/delSysHistory", AutoCodeHistoryApi::DelSysHistory);
    group.POST("/getSysHistory", AutoCodeHistoryApi::GetSysHistory);
}

}  // namespace router::system
