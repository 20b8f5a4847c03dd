// Handlers of the console login and the console user endpoints.
#include "model/system/request/sys_user.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "api/v1/system/base_api.h"
#include "api/v1/system/console_binding.h"
#include "api/v1/system/console_failure.h"
#include "global/global.h"
#include "middleware/header_token.h"
#include "model/common/request/bind_record.h"
#include "model/common/request/common.h"
#include "model/common/response/page_result.h"
#include "model/common/response/response.h"
#include "model/system/response/sys_user.h"
#include "model/system/sys_jwt_blacklist.h"
#include "model/system/sys_user.h"
#include "platform/binding/json.h"
#include "platform/captcha/store.h"
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "service/system/authority_reach.h"
#include "service/system/jwt_service.h"
#include "service/system/login_throttle.h"
#include "service/system/role_scope.h"
#include "service/system/sys_user.h"
#include "utils/claims.h"
#include "utils/jwt.h"
#include "utils/verify.h"
#include "utils/verify_rules.h"

namespace v1::system {

namespace {

using common::response::FailWithDetailed;
using common::response::FailWithMessage;
using common::response::OkWithDetailed;
using common::response::OkWithMessage;
using model::system::SysAuthority;
using model::system::SysUser;
using service::system::UserService;

// The error's text as an answer shows it.
const std::string& TextOf(const utils::Error& e) { return e.text.empty() ? e.message : e.text; }

void LogError(std::string_view key, const utils::Error& e) {
    global::Log().Error(global::Translate(key), {{"error", TextOf(e)}});
}

void AnswerLogin(http::Context& c, const SysUser& user, std::string token, std::int64_t exp) {
    model::system::response::LoginResponse answer{user, std::move(token), exp * 1000};
    OkWithDetailed(binding::ToJson(answer), global::Translate("sys_user.loginSuccess"), c);
}

}  // namespace

void BaseApi::Login(http::Context& c) {
    model::system::request::Login l;
    if (!BindChecked(c, l, utils::LoginRules)) return;
    // The answer is consumed by this attempt whatever its outcome.
    if (!global::CaptchaStore().Verify(l.CaptchaId, l.Captcha, true))
        return FailWithMessage(global::Translate("sys_user.vCodeErr"), c);
    // Held back names and addresses are refused before the password is looked at (or hashed).
    auto throttle = service::system::LoginThrottles();
    const std::string address = c.ClientIP();
    if (throttle->HeldBack(l.Username, address))
        return FailWithMessage(global::Translate("sys_user.loginThrottled"), c);
    auto user = UserService().Login(l.Username, l.Password);
    if (!user) {
        // An unknown name counts like a wrong password; a failure underneath counts as neither.
        if (user.error().not_found() || user.error().kind == utils::ErrorKind::kRefused)
            throttle->Failed(l.Username, address);
        // One answer for an unknown name and a wrong password.
        return FailLogged(user.error(), "sys_user.loginFail", "sys_user.userNameOrPasswordError", c);
    }
    throttle->Succeeded(l.Username);
    if (user->Enable != 1) {
        global::Log().Error("登陆失败! 用户被禁止登录!");
        return FailWithMessage("用户被禁止登录", c);
    }
    TokenNext(c, *user);
}

void BaseApi::TokenNext(http::Context& c, const SysUser& user) {
    const utils::JWT j(global::Config()->jwt, global::TokenRenewalGroup());
    utils::BaseClaims base;
    base.UUID = user.UUID;
    base.ID = user.ID;
    base.NickName = user.NickName;
    base.Username = user.Username;
    base.AuthorityId = user.AuthorityId;
    const utils::CustomClaims claims = j.CreateClaims(base);
    auto token = j.CreateToken(claims);
    if (!token) return FailLogged(token.error(), "sys_user.getTokenFail", "sys_user.getTokenErr", c);
    const std::int64_t exp = claims.Registered.ExpiresAt;
    if (!global::Config()->system.use_multipoint) return AnswerLogin(c, user, std::move(*token), exp);

    service::system::JwtService jwt;
    auto current = jwt.GetRedisJWT(user.Username);
    if (current.not_found()) {
        if (auto stored = jwt.SetRedisJWT(*token, user.Username); !stored)
            return FailLogged(stored.error(), "sys_user.loginStatusFail", "sys_user.loginStatusFailErr", c);
        return AnswerLogin(c, user, std::move(*token), exp);
    }
    if (!current) return FailLogged(current.error(), "sys_user.loginStatusFail", "sys_user.loginStatusFailErr", c);
    // Tokens carry whole seconds: a second login within the same second gets the very same text, which must stay
    // valid.
    if (*current == *token) return AnswerLogin(c, user, std::move(*token), exp);
    // Single login: the token of the previous login is revoked.
    model::system::JwtBlacklist revoked;
    revoked.Jwt = *current;
    if (auto done = jwt.JsonInBlacklist(revoked); !done)
        return FailWithMessage(global::Translate("sys_user.jwtInvalidationFailed"), c);
    if (auto stored = jwt.SetRedisJWT(*token, user.Username); !stored)
        return FailWithMessage(global::Translate("sys_user.loginStatusFailErr"), c);
    AnswerLogin(c, user, std::move(*token), exp);
}

namespace {

constexpr const char* kRoleOutOfReach = "无权分配该角色";
constexpr const char* kUserOutOfReach = "无权修改该用户";

using service::system::AuthorityReach;

// The reach of the caller's current role; answers the failure itself (with the operation's keys) when it cannot
// be read.
std::optional<AuthorityReach> CallerReach(http::Context& c, std::string_view log_key, std::string_view answer_key) {
    auto reach = AuthorityReach::Load(utils::GetUserAuthorityId(c, middleware::ConfiguredHeaderToken()));
    if (!reach) {
        FailLogged(reach.error(), log_key, answer_key, c);
        return std::nullopt;
    }
    return std::move(*reach);
}

// Whether the caller may hand out every role of `roles`; answers the refusal itself when not.
bool MayGrant(http::Context& c, const AuthorityReach& reach, const std::vector<std::uint64_t>& roles) {
    if (auto outside = service::system::FirstOutOfReach(reach, roles)) {
        FailWithMessage(std::string(kRoleOutOfReach) + ": " + std::to_string(*outside), c);
        return false;
    }
    return true;
}

enum class Missing { kProceed, kFail };

// Whether the caller may act on user `id`: every role the user holds lies within its reach. Answers the refusal
// or failure itself when not (failures with the operation's keys). A user that does not exist is left to the
// operation (kProceed) or answered as the operation's failure (kFail).
bool MayManageUser(http::Context& c, const AuthorityReach& reach, std::uint64_t id, Missing missing,
                   std::string_view log_key, std::string_view answer_key) {
    auto held = service::system::RolesOfUser(id);
    if (!held) {
        if (held.error().not_found() && missing == Missing::kProceed) return true;
        FailLogged(held.error(), log_key, answer_key, c);
        return false;
    }
    if (service::system::FirstOutOfReach(reach, *held)) {
        FailWithMessage(kUserOutOfReach, c);
        return false;
    }
    return true;
}

}  // namespace

void BaseApi::Register(http::Context& c) {
    model::system::request::Register r;
    if (!BindChecked(c, r, utils::RegisterRules)) return;
    std::vector<std::uint64_t> granted = r.AuthorityIds;
    granted.push_back(r.AuthorityId);
    auto reach = CallerReach(c, "sys_user.registrationFail", "sys_user.registrationFailErr");
    if (!reach || !MayGrant(c, *reach, granted)) return;
    SysUser user;
    user.Username = r.Username;
    user.NickName = r.NickName;
    user.Password = r.Password;
    user.HeaderImg = r.HeaderImg;
    user.AuthorityId = r.AuthorityId;
    user.Enable = r.Enable;
    user.Phone = r.Phone;
    user.Email = r.Email;
    for (std::uint64_t id : r.AuthorityIds) {
        SysAuthority a;
        a.AuthorityId = id;
        user.Authorities.push_back(std::move(a));
    }
    auto stored = UserService().Register(std::move(user));
    if (!stored) {
        LogError("sys_user.registrationFail", stored.error());
        return FailWithDetailed(binding::ToJson(model::system::response::SysUserResponse{}),
                                global::Translate("sys_user.registrationFailErr"), c);
    }
    model::system::response::SysUserResponse answer{std::move(*stored)};
    OkWithDetailed(binding::ToJson(answer), global::Translate("sys_user.registrationSuccess"), c);
}

void BaseApi::ChangePassword(http::Context& c) {
    model::system::request::ChangePasswordReq r;
    if (!BindChecked(c, r, utils::ChangePasswordRules)) return;
    auto done = UserService().ChangePassword(utils::GetUserID(c, middleware::ConfiguredHeaderToken()), r.Password,
                                             r.NewPassword);
    if (!done) return FailLogged(done.error(), "general.modifyFail", "general.changePWErr", c);
    OkWithMessage(global::Translate("general.modifySuccess"), c);
}

void BaseApi::SetUserAuthority(http::Context& c) {
    model::system::request::SetUserAuth r;
    if (!BindChecked(c, r, utils::SetUserAuthorityRules)) return;
    auto fail = [&c](const utils::Error& e) {
        LogError("general.modifyFail", e);
        FailWithMessage(TextOf(e), c);
    };
    if (auto done =
            UserService().SetUserAuthority(utils::GetUserID(c, middleware::ConfiguredHeaderToken()), r.AuthorityId);
        !done)
        return fail(done.error());
    std::optional<utils::CustomClaims> claims = utils::GetUserInfo(c, middleware::ConfiguredHeaderToken());
    if (!claims) return fail(utils::Failure("no claims in the request"));
    // The caller's token with the new role; every other claim, expiry included, unchanged.
    claims->AuthorityId = r.AuthorityId;
    auto token = utils::JWT(global::Config()->jwt.signing_key).CreateToken(*claims);
    if (!token) return fail(token.error());
    c.SetHeader("new-token", *token);
    c.SetHeader("new-expires-at", std::to_string(claims->Registered.ExpiresAt));
    OkWithMessage(global::Translate("general.modifySuccess"), c);
}

void BaseApi::DeleteUser(http::Context& c) {
    common::request::GetById r;
    if (!BindChecked(c, r, utils::IdRules)) return;
    if (r.Uint() == utils::GetUserID(c, middleware::ConfiguredHeaderToken()))
        return FailWithMessage(global::Translate("sys_user.deleteUserFail"), c);
    auto reach = CallerReach(c, "general.deleteFail", "general.deletFailErr");
    if (!reach || !MayManageUser(c, *reach, r.Uint(), Missing::kProceed, "general.deleteFail", "general.deletFailErr"))
        return;
    if (auto done = UserService().DeleteUser(r.Uint()); !done)
        return FailLogged(done.error(), "general.deleteFail", "general.deletFailErr", c);
    OkWithMessage(global::Translate("general.deleteSuccess"), c);
}

namespace {

SysUser EditedFields(const model::system::request::ChangeUserInfo& r) {
    SysUser user;
    user.ID = r.ID;
    user.NickName = r.NickName;
    user.HeaderImg = r.HeaderImg;
    user.Phone = r.Phone;
    user.Email = r.Email;
    user.SideMode = r.SideMode;
    user.Enable = r.Enable;
    return user;
}

}  // namespace

void BaseApi::SetUserInfo(http::Context& c) {
    model::system::request::ChangeUserInfo r;
    if (!BindChecked(c, r, utils::IdRules)) return;
    auto reach = CallerReach(c, "general.setupFailErr", "general.setupFail");
    if (!reach || !MayManageUser(c, *reach, r.ID, Missing::kFail, "general.setupFailErr", "general.setupFail") ||
        !MayGrant(c, *reach, r.AuthorityIds))
        return;
    if (!r.AuthorityIds.empty()) {
        if (auto done = UserService().SetUserAuthorities(r.ID, r.AuthorityIds); !done)
            return FailLogged(done.error(), "general.setupFailErr", "general.setupFail", c);
    }
    if (auto done = UserService().SetUserInfo(EditedFields(r)); !done)
        return FailLogged(done.error(), "general.setupFailErr", "general.setupFail", c);
    OkWithMessage(global::Translate("general.setupSuccess"), c);
}

void BaseApi::SetSelfInfo(http::Context& c) {
    model::system::request::ChangeUserInfo r;
    if (!Bind(c, r)) return;
    // Only oneself: the id is the caller's, and the roles are not touched.
    r.ID = utils::GetUserID(c, middleware::ConfiguredHeaderToken());
    if (auto done = UserService().SetUserInfo(EditedFields(r)); !done)
        return FailLogged(done.error(), "general.setupFailErr", "general.setupFail", c);
    OkWithMessage(global::Translate("general.setupSuccess"), c);
}

void BaseApi::SetUserAuthorities(http::Context& c) {
    model::system::request::SetUserAuthorities r;
    if (!Bind(c, r)) return;
    auto reach = CallerReach(c, "general.modifyFail", "general.modifyFail");
    if (!reach || !MayManageUser(c, *reach, r.ID, Missing::kProceed, "general.modifyFail", "general.modifyFail") ||
        !MayGrant(c, *reach, r.AuthorityIds))
        return;
    if (auto done = UserService().SetUserAuthorities(r.ID, r.AuthorityIds); !done)
        return FailLogged(done.error(), "general.modifyFail", "general.modifyFail", c);
    OkWithMessage(global::Translate("general.modifySuccess"), c);
}

void BaseApi::ResetPassword(http::Context& c) {
    SysUser r;
    if (!Bind(c, r)) return;
    auto fail = [&c](const utils::Error& e) {
        LogError("sys_user.resetPWFail", e);
        FailWithMessage(global::Translate("sys_user.resetPWFailErr") + " " + TextOf(e), c);
    };
    auto reach = AuthorityReach::Load(utils::GetUserAuthorityId(c, middleware::ConfiguredHeaderToken()));
    if (!reach) return fail(reach.error());
    if (auto held = service::system::RolesOfUser(r.ID); !held) {
        return fail(held.error());
    } else if (service::system::FirstOutOfReach(*reach, *held)) {
        return FailWithMessage(kUserOutOfReach, c);
    }
    if (auto done = UserService().ResetPassword(r.ID); !done) return fail(done.error());
    OkWithMessage(global::Translate("sys_user.resetPWSuccess"), c);
}

void BaseApi::GetUserList(http::Context& c) {
    common::request::PageInfo page;
    if (!BindChecked(c, page, utils::PageInfoRules)) return;
    auto reach = CallerReach(c, "general.getDataFail", "general.getDataFailErr");
    if (!reach) return;
    auto found = UserService().GetUserInfoList(page, *reach);
    if (!found) return FailLogged(found.error(), "general.getDataFail", "general.getDataFailErr", c);
    common::response::PageResult result;
    result.list = binding::ToJson(found->list);
    result.total = found->total;
    result.page = page.page;
    result.page_size = page.page_size;
    OkWithDetailed(nlohmann::ordered_json(result), global::Translate("general.getDataSuccess"), c);
}

void BaseApi::GetUserInfo(http::Context& c) {
    auto user = UserService().GetUserInfo(utils::GetUserUuid(c, middleware::ConfiguredHeaderToken()));
    if (!user) return FailLogged(user.error(), "general.getDataFail", "general.getDataFailErr", c);
    nlohmann::ordered_json data;
    data["userInfo"] = binding::ToJson(*user);
    OkWithDetailed(data, global::Translate("general.getDataSuccess"), c);
}

}  // namespace v1::system
