/*
 * Mounts the log-out route, POST /jwt/jsonInBlacklist, on a plain subgroup of the private group,
 * so its checks come from that parent.
 */
#include "router/system/sys_jwt.h"

#include "api/v1/system/enter.h"
#include "platform/http/engine.h"
#include "router/handle.h"

namespace router::system {

void JwtRouter::InitJwtRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis) {
    http::RouterGroup jwt = private_group.Group("/jwt");
    jwt.POST("/jsonInBlacklist", Handle(apis.jwt_api, &v1::system::JwtApi::JsonInBlacklist));  // revoke the caller's own token (log-out)
}

}  // namespace router::system
