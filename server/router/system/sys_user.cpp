#include "router/system/sys_user.h"

#include "api/v1/system/base_api.h"
#include "middleware/groups.h"
#include "platform/http/engine.h"

namespace router::system {

void UserRouter::InitUserRouter(http::RouterGroup& private_group) {
    http::RouterGroup audited = middleware::AuditedGroup(private_group, "/user");
    http::RouterGroup plain = private_group.Group("/user");
    using v1::system::BaseApi;
    audited.POST("/admin_register", BaseApi::Register);
    audited.POST("/changePassword", BaseApi::ChangePassword);
    audited.POST("/setUserAuthority", BaseApi::SetUserAuthority);
    audited.DELETE("/deleteUser", BaseApi::DeleteUser);
    audited.PUT("/setUserInfo", BaseApi::SetUserInfo);
    audited.PUT("/setSelfInfo", BaseApi::SetSelfInfo);
    audited.POST("/setUserAuthorities", BaseApi::SetUserAuthorities);
    audited.POST("/resetPassword", BaseApi::ResetPassword);
    plain.POST("/getUserList", BaseApi::GetUserList);
    plain.GET("/getUserInfo", BaseApi::GetUserInfo);
}

}  // namespace router::system
