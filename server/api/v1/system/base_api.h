#pragma once
// BaseApi: the handlers of the public routes of the system module. Each handler answers in the envelope of
// model/common/response. The class only gathers the declarations; every feature defines its own handlers in its
// own file, named beside each group below, so features can grow without touching each other.
namespace http {
class Context;
}
namespace model::system {
struct SysUser;
}

namespace v1::system {

class BaseApi {
public:
    // --- marketplace landing and tenant sign-up (sys_signup.cpp) ----------------------------------------------
    static void ResolveCustomer(http::Context& c);  // POST /
    static void RqIndex(http::Context& c);          // GET /, GET /?l=<landing id>
    static void Favicon(http::Context& c);          // GET /favicon.svg, /favicon.ico
    static void SendCodeEmail(http::Context& c);
    static void RegisterPgUser(http::Context& c);

    // --- tenant database administration (sys_tenant_db.cpp) --------------------------------------------------
    static void CheckPgSql(http::Context& c);
    static void SchemaList(http::Context& c);
    static void SchemaRole(http::Context& c);
    static void SchemaCreate(http::Context& c);
    static void SchemaDelete(http::Context& c);
    static void UserUpdate(http::Context& c);
    static void UserDelete(http::Context& c);

    // --- captcha (sys_captcha.cpp) -----------------------------------------------------------------------------
    static void Captcha(http::Context& c);  // POST /base/captcha

    // --- usage metering and configuration rewrite (sys_metering.cpp, sys_config_rewrite.cpp) -----------------
    static void GetPgConsumption(http::Context& c);
    static void GetPgConsumptionList(http::Context& c);
    static void UserSqsMessage(http::Context& c);
    static void UpdateConfig(http::Context& c);

    // --- console login and console users (sys_user.cpp) ------------------------------------------------------
    static void Login(http::Context& c);  // POST /base/login
    // Issues the token of a user who passed the login and answers the login; in single-login mode the user's
    // previous token is revoked.
    static void TokenNext(http::Context& c, const model::system::SysUser& user);
    static void Register(http::Context& c);
    static void ChangePassword(http::Context& c);
    static void SetUserAuthority(http::Context& c);
    static void DeleteUser(http::Context& c);
    static void SetUserInfo(http::Context& c);
    static void SetSelfInfo(http::Context& c);
    static void SetUserAuthorities(http::Context& c);
    static void ResetPassword(http::Context& c);
    static void GetUserList(http::Context& c);
    static void GetUserInfo(http::Context& c);
};

}  // namespace v1::system
