#pragma once
// LoginApi: the console's sign-in (/base/captcha, /base/login). Every attempt consumes its captcha answer; names and
// addresses with too many failed attempts are held back before any password is checked.
#include "api/v1/answers.h"

namespace http {
class Context;
}
namespace model::system {
struct SysUser;
}
namespace runtime {
class Facilities;
}
namespace service {
struct Stores;
}
namespace service::system {
class JwtService;
class UserService;
}  // namespace service::system

namespace v1::system {

class LoginApi {
public:
    LoginApi(const runtime::Facilities& env, const service::Stores& stores, service::system::UserService& users,
             service::system::JwtService& jwt)
        : env_(env), answers_(env), stores_(stores), users_(users), jwt_(jwt) {}

    void Captcha(http::Context& c);  // POST /base/captcha (sys_captcha.cpp)
    void Login(http::Context& c);    // POST /base/login

private:
    // Issues the token of a user who passed the login and answers the login; in single-login mode the user's
    // previous token is revoked.
    void TokenNext(http::Context& c, const model::system::SysUser& user);

    const runtime::Facilities& env_;
    Answers answers_;
    const service::Stores& stores_;  // the captcha answers and the sign-in throttle
    service::system::UserService& users_;
    service::system::JwtService& jwt_;
};

}  // namespace v1::system
