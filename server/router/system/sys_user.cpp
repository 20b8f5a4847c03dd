/*
 * Mounts the console user routes under /user on the private group. Account changes, passwords and
 * role assignments go through the audited group; the user list and the user information go through
 * the plain one.
 */
#include "router/system/sys_user.h"

#include "api/v1/system/enter.h"
#include "middleware/groups.h"
#include "platform/http/engine.h"
#include "router/handle.h"

namespace router::system {

void UserRouter::InitUserRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis) {
    http::RouterGroup audited = middleware::AuditedGroup(private_group, "/user");
    http::RouterGroup plain = private_group.Group("/user");
    audited.POST("/admin_register", Handle(apis.user_api, &v1::system::UserApi::Register));
    audited.POST("/changePassword", Handle(apis.user_api, &v1::system::UserApi::ChangePassword));
    // This path and /setUserAuthorities below differ only in their ending and lead to different
    // handlers, so take care which one a client calls.
    audited.POST("/setUserAuthority", Handle(apis.user_api, &v1::system::UserApi::SetUserAuthority));
    audited.DELETE("/deleteUser", Handle(apis.user_api, &v1::system::UserApi::DeleteUser));
    audited.PUT("/setUserInfo", Handle(apis.user_api, &v1::system::UserApi::SetUserInfo));
    // A separate handler from /setUserInfo, although both are PUT and audited.
    audited.PUT("/setSelfInfo", Handle(apis.user_api, &v1::system::UserApi::SetSelfInfo));
    audited.POST("/setUserAuthorities", Handle(apis.user_api, &v1::system::UserApi::SetUserAuthorities));
    audited.POST("/resetPassword", Handle(apis.user_api, &v1::system::UserApi::ResetPassword));
    plain.POST("/getUserList", Handle(apis.user_api, &v1::system::UserApi::GetUserList));
    plain.GET("/getUserInfo", Handle(apis.user_api, &v1::system::UserApi::GetUserInfo));
}

}  // namespace router::system
