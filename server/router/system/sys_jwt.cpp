#include "router/system/sys_jwt.h"

#include "api/v1/system/sys_jwt_blacklist.h"
#include "platform/http/engine.h"

namespace router::system {

void JwtRouter::InitJwtRouter(http::RouterGroup& private_group) {
    http::RouterGroup jwt = private_group.Group("/jwt");
    jwt.POST("/jsonInBlacklist", v1::system::JwtApi::JsonInBlacklist);  // revoke the caller's own token (log-out)
}

}  // namespace router::system
