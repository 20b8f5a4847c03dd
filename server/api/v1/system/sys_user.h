#pragma once
// UserApi: the handlers of the console users (/user/...). A caller manages only the users whose roles all lie within
// the reach of its own role, and hands out only roles within that reach (role_scope.h).
#include "api/v1/answers.h"

namespace http {
class Context;
}
namespace runtime {
class Facilities;
}
namespace service::system {
class UserService;
}  // namespace service::system

namespace v1::system {

class UserApi {
public:
    UserApi(const runtime::Facilities& env, service::system::UserService& users)
        : env_(env), answers_(env), users_(users) {}

    void Register(http::Context& c);            // POST /user/admin_register
    void ChangePassword(http::Context& c);      // POST /user/changePassword
    void SetUserAuthority(http::Context& c);    // POST /user/setUserAuthority: answers a token with the new role
    void DeleteUser(http::Context& c);          // DELETE /user/deleteUser
    void SetUserInfo(http::Context& c);         // PUT /user/setUserInfo
    void SetSelfInfo(http::Context& c);         // PUT /user/setSelfInfo
    void SetUserAuthorities(http::Context& c);  // POST /user/setUserAuthorities
    void ResetPassword(http::Context& c);       // POST /user/resetPassword
    void GetUserList(http::Context& c);         // POST /user/getUserList
    void GetUserInfo(http::Context& c);         // GET /user/getUserInfo

private:
    const runtime::Facilities& env_;
    Answers answers_;
    service::system::UserService& users_;
};

}  // namespace v1::system
