// Handlers of the console sign-in: the captcha check, the sign-in throttle, the password check and the token.
#include "api/v1/system/sys_login.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "api/v1/system/console_binding.h"
#include "config/server.h"
#include "model/system/request/sys_user.h"
#include "model/system/response/sys_user.h"
#include "model/system/sys_jwt_blacklist.h"
#include "model/system/sys_user.h"
#include "platform/binding/json.h"
#include "platform/captcha/store.h"
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "service/stores.h"
#include "service/system/jwt_service.h"
#include "service/system/login_throttle.h"
#include "service/system/sys_user.h"
#include "utils/claims.h"
#include "utils/jwt.h"
#include "utils/verify.h"
#include "utils/verify_rules.h"

namespace v1::system {

namespace {

using model::system::SysUser;

void AnswerLogin(const Answers& answers, http::Context& c, const SysUser& user, std::string token, std::int64_t exp) {
    model::system::response::LoginResponse answer{user, std::move(token), exp * 1000};
    answers.Data(c, binding::ToJson(answer), "sys_user.loginSuccess");
}

}  // namespace

void LoginApi::Login(http::Context& c) {
    model::system::request::Login l;
    if (!BindChecked(c, l, utils::LoginRules)) return;
    // The answer is consumed by this attempt whatever its outcome.
    if (!stores_.captchas.Verify(l.CaptchaId, l.Captcha, true))
        return answers_.Refusal(c, "sys_user.vCodeErr");
    // Held back names and addresses are refused before the password is looked at (or hashed).
    service::system::LoginThrottle& throttle = stores_.login_throttle;
    const std::string address = c.ClientIP();
    if (throttle.HeldBack(l.Username, address))
        return answers_.Refusal(c, "sys_user.loginThrottled");
    auto user = users_.Login(l.Username, l.Password);
    if (!user) {
        // An unknown name counts like a wrong password; a failure underneath counts as neither.
        if (user.error().not_found() || user.error().kind == utils::ErrorKind::kRefused)
            throttle.Failed(l.Username, address);
        // One answer for an unknown name and a wrong password.
        return answers_.Failure(c, user.error(), "sys_user.loginFail", "sys_user.userNameOrPasswordError");
    }
    throttle.Succeeded(l.Username);
    if (user->Enable != 1) {
        env_.Log().Error("登陆失败! 用户被禁止登录!");
        return answers_.Refusal(c, "用户被禁止登录");
    }
    TokenNext(c, *user);
}

void LoginApi::TokenNext(http::Context& c, const SysUser& user) {
    const utils::JWT j = jwt_.Codec();
    utils::BaseClaims base;
    base.UUID = user.UUID;
    base.ID = user.ID;
    base.NickName = user.NickName;
    base.Username = user.Username;
    base.AuthorityId = user.AuthorityId;
    const utils::CustomClaims claims = j.CreateClaims(base);
    auto token = j.CreateToken(claims);
    if (!token) return answers_.Failure(c, token.error(), "sys_user.getTokenFail", "sys_user.getTokenErr");
    const std::int64_t exp = claims.Registered.ExpiresAt;
    if (!env_.Config()->system.use_multipoint) return AnswerLogin(answers_, c, user, std::move(*token), exp);

    auto current = jwt_.GetRedisJWT(user.Username);
    if (current.not_found()) {
        if (auto stored = jwt_.SetRedisJWT(*token, user.Username); !stored)
            return answers_.Failure(c, stored.error(), "sys_user.loginStatusFail", "sys_user.loginStatusFailErr");
        return AnswerLogin(answers_, c, user, std::move(*token), exp);
    }
    if (!current) return answers_.Failure(c, current.error(), "sys_user.loginStatusFail", "sys_user.loginStatusFailErr");
    // Tokens carry whole seconds: a second login within the same second gets the very same text, which must stay
    // valid.
    if (*current == *token) return AnswerLogin(answers_, c, user, std::move(*token), exp);
    // Single login: the token of the previous login is revoked.
    model::system::JwtBlacklist revoked;
    revoked.Jwt = *current;
    if (auto done = jwt_.JsonInBlacklist(revoked); !done)
        return answers_.Refusal(c, "sys_user.jwtInvalidationFailed");
    if (auto stored = jwt_.SetRedisJWT(*token, user.Username); !stored)
        return answers_.Refusal(c, "sys_user.loginStatusFailErr");
    AnswerLogin(answers_, c, user, std::move(*token), exp);
}

}  // namespace v1::system
