/*
 * Mounts the first-run set-up routes under /init on the public group: one creates the database,
 * the other checks it, both by POST.
 */
#include "router/system/sys_initdb.h"

#include "api/v1/system/enter.h"
#include "platform/http/engine.h"
#include "router/handle.h"

namespace router::system {

void InitRouter::InitInitRouter(http::RouterGroup& public_group, v1::system::ApiGroup& apis) {
    http::RouterGroup init = public_group.Group("/init");
    init.POST("/initdb", Handle(apis.db_api, &v1::system::DBApi::InitDB));
    init.POST("/checkdb", Handle(apis.db_api, &v1::system::DBApi::CheckDB));
}

}  // namespace router::system
