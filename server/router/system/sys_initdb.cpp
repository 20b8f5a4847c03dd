#include "router/system/sys_initdb.h"

#include "api/v1/system/sys_initdb.h"
#include "platform/http/engine.h"

namespace router::system {

void InitRouter::InitInitRouter(http::RouterGroup& public_group) {
    http::RouterGroup init = public_group.Group("/init");
    init.POST("/initdb", v1::system::DBApi::InitDB);
    init.POST("/checkdb", v1::system::DBApi::CheckDB);
}

}  // namespace router::system
