/*
 * Mounts the code generator's routes under /autoCode on the private group. One group and one
 * prefix cover four handler objects: table lookup and generation, plugins, packages and the
 * history of generated code. No audit step is added here for any of them.
 */
#include "router/system/sys_auto_code.h"

#include "api/v1/system/enter.h"
#include "platform/http/engine.h"
#include "router/handle.h"

namespace router::system {

void AutoCodeRouter::InitAutoCodeRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis) {
    http::RouterGroup group = private_group.Group("/autoCode");
    // The three database lookups are GET; the routes after them are POST, whether they read or
    // write.
    group.GET("/getDB", Handle(apis.auto_code_api, &v1::system::AutoCodeApi::GetDB));
    group.GET("/getTables", Handle(apis.auto_code_api, &v1::system::AutoCodeApi::GetTables));
    group.GET("/getColumn", Handle(apis.auto_code_api, &v1::system::AutoCodeApi::GetColumn));
    // The path and the method differ in name: /preview is answered by PreviewTemp.
    group.POST("/preview", Handle(apis.auto_code_api, &v1::system::AutoCodeApi::PreviewTemp));
    group.POST("/createTemp", Handle(apis.auto_code_api, &v1::system::AutoCodeApi::CreateTemp));
    group.POST("/createPlug", Handle(apis.auto_code_plugin_api, &v1::system::AutoCodePluginApi::CreatePlug));
    group.POST("/installPlugin", Handle(apis.auto_code_plugin_api, &v1::system::AutoCodePluginApi::InstallPlugin));
    group.POST("/createPackage", Handle(apis.auto_code_package_api, &v1::system::AutoCodePackageApi::CreatePackage));
    group.POST("/getPackage", Handle(apis.auto_code_package_api, &v1::system::AutoCodePackageApi::GetPackage));
    group.POST("/delPackage", Handle(apis.auto_code_package_api, &v1::system::AutoCodePackageApi::DelPackage));
    // From here on the history object answers. The path says only getMeta or rollback, so the
    // names must stay distinct from those of the other three objects under the shared prefix.
    group.POST("/getMeta", Handle(apis.auto_code_history_api, &v1::system::AutoCodeHistoryApi::GetMeta));
    group.POST("/rollback", Handle(apis.auto_code_history_api, &v1::system::AutoCodeHistoryApi::RollBack));
    group.POST("/delSysHistory", Handle(apis.auto_code_history_api, &v1::system::AutoCodeHistoryApi::DelSysHistory));
    group.POST("/getSysHistory", Handle(apis.auto_code_history_api, &v1::system::AutoCodeHistoryApi::GetSysHistory));
}

}  // namespace router::system
