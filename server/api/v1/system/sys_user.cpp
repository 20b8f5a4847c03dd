// Handlers of the console user endpoints.
#include "model/system/request/sys_user.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "api/v1/system/sys_user.h"
#include "api/v1/system/console_binding.h"
#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "model/common/request/bind_record.h"
#include "model/common/request/common.h"
#include "model/common/response/page_result.h"
#include "model/common/response/response.h"
#include "model/system/response/sys_user.h"
#include "model/system/sys_user.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "service/system/authority_reach.h"
#include "service/system/role_scope.h"
#include "service/system/sys_user.h"
#include "utils/claims.h"
#include "utils/jwt.h"
#include "utils/verify.h"
#include "utils/verify_rules.h"

namespace v1::system {

namespace {

using model::system::SysAuthority;
using model::system::SysUser;
using service::system::UserService;

}  // namespace

namespace {

// The first refusal gets the offending role id appended in MayGrant, while the second is sent as
// it stands.
constexpr const char* kRoleOutOfReach = "无权分配该角色";
constexpr const char* kUserOutOfReach = "无权修改该用户";

using service::system::AuthorityReach;

// The reach of the caller's current role; answers the failure itself (with the operation's keys) when it cannot
// be read.
std::optional<AuthorityReach> CallerReach(const Answers& answers, http::Context& c, std::string_view log_key,
                                          std::string_view answer_key) {
    // The role is the one the request carries now, so a caller holding several roles is measured
    // by the current one alone.
    auto reach = AuthorityReach::Load(answers.env(), utils::GetUserAuthorityId(c, answers.env()));
    if (!reach) {
        answers.Failure(c, reach.error(), log_key, answer_key);
        return std::nullopt;
    }
    return std::move(*reach);
}

// Whether the caller may hand out every role of `roles`; answers the refusal itself when not.
bool MayGrant(const Answers& answers, http::Context& c, const AuthorityReach& reach,
              const std::vector<std::uint64_t>& roles) {
    // The test is for presence: outside holds the first role beyond the reach, and its id ends the
    // message, so a refused role 888 is answered as "无权分配该角色: 888".
    if (auto outside = service::system::FirstOutOfReach(reach, roles)) {
        answers.Refusal(c, std::string(kRoleOutOfReach) + ": " + std::to_string(*outside));
        return false;
    }
    return true;
}

// DeleteUser and SetUserAuthorities pass kProceed and let the service call settle a missing user;
// SetUserInfo passes kFail and stops before it writes anything.
enum class Missing { kProceed, kFail };

// Whether the caller may act on user `id`: every role the user holds lies within its reach. Answers the refusal
// or failure itself when not (failures with the operation's keys). A user that does not exist is left to the
// operation (kProceed) or answered as the operation's failure (kFail).
bool MayManageUser(const Answers& answers, http::Context& c, const AuthorityReach& reach, std::uint64_t id,
                   Missing missing, std::string_view log_key, std::string_view answer_key) {
    auto held = service::system::RolesOfUser(answers.env(), id);
    if (!held) {
        // Only not-found may pass. After any other error the user's roles are unknown, so going on
        // would skip the reach check.
        if (held.error().not_found() && missing == Missing::kProceed) return true;
        answers.Failure(c, held.error(), log_key, answer_key);
        return false;
    }
    // One role beyond the reach is enough to refuse, even when the user's other roles lie within
    // it.
    if (service::system::FirstOutOfReach(reach, *held)) {
        answers.Refusal(c, kUserOutOfReach);
        return false;
    }
    return true;
}

}  // namespace

// Binds and checks the body, tests every requested role against the caller's reach, and only then
// builds the user and hands it to the service.
void UserApi::Register(http::Context& c) {
    model::system::request::Register r;
    if (!BindChecked(c, r, utils::RegisterRules)) return;
    std::vector<std::uint64_t> granted = r.AuthorityIds;
    // The main role arrives in a field of its own and must be checked too: AuthorityIds {2, 3}
    // with AuthorityId 5 checks 2, 3 and 5. The copy keeps r.AuthorityIds as sent, because the
    // loop below builds the user's role list from it.
    granted.push_back(r.AuthorityId);
    auto reach = CallerReach(answers_, c, "sys_user.registrationFail", "sys_user.registrationFailErr");
    if (!reach || !MayGrant(answers_, c, *reach, granted)) return;
    SysUser user;
    user.Username = r.Username;
    user.NickName = r.NickName;
    user.Password = r.Password;
    user.HeaderImg = r.HeaderImg;
    user.AuthorityId = r.AuthorityId;
    user.Enable = r.Enable;
    user.Phone = r.Phone;
    user.Email = r.Email;
    // Each role entry carries only its id; its other fields keep their defaults.
    for (std::uint64_t id : r.AuthorityIds) {
        SysAuthority a;
        a.AuthorityId = id;
        user.Authorities.push_back(std::move(a));
    }
    // The user is moved into the service and must not be read afterwards; the answer is built from
    // the stored record that comes back.
    auto stored = users_.Register(std::move(user));
    if (!stored) {
        // The failure carries an empty user response as its data, so the body keeps the same shape
        // as on success.
        return answers_.Failure(c, stored.error(), "sys_user.registrationFail", "sys_user.registrationFailErr",
                                binding::ToJson(model::system::response::SysUserResponse{}));
    }
    model::system::response::SysUserResponse answer{std::move(*stored)};
    answers_.Data(c, binding::ToJson(answer), "sys_user.registrationSuccess");
}

// The account comes from the request's own identity, never from the body, so a caller can change
// only their own password here.
void UserApi::ChangePassword(http::Context& c) {
    model::system::request::ChangePasswordReq r;
    if (!BindChecked(c, r, utils::ChangePasswordRules)) return;
    auto done = users_.ChangePassword(utils::GetUserID(c, env_), r.Password, r.NewPassword);
    if (!done) return answers_.Failure(c, done.error(), "general.modifyFail", "general.changePWErr");
    answers_.Ok(c, "general.modifySuccess");
}

// Switches the caller's own current role. The service must accept the role before a token naming
// it is signed, so the steps below cannot be reordered.
void UserApi::SetUserAuthority(http::Context& c) {
    model::system::request::SetUserAuth r;
    if (!BindChecked(c, r, utils::SetUserAuthorityRules)) return;
    // Every failure past the binding is answered through this one path, in the error's own words.
    auto fail = [&](const utils::Error& e) { answers_.FailureInItsWords(c, e, "general.modifyFail"); };
    if (auto done = users_.SetUserAuthority(utils::GetUserID(c, env_), r.AuthorityId); !done)
        return fail(done.error());
    std::optional<utils::CustomClaims> claims = utils::GetUserInfo(c, env_);
    if (!claims) return fail(utils::Failure("no claims in the request"));
    // The caller's token with the new role; every other claim, expiry included, unchanged.
    claims->AuthorityId = r.AuthorityId;
    // The signing key is read from the configuration at each request rather than kept in the
    // handler.
    auto token = utils::JWT(env_.Config()->jwt.signing_key).CreateToken(*claims);
    if (!token) return fail(token.error());
    // Both headers are set before the answer is written, and only once the token exists, so a
    // failed switch sends neither.
    c.SetHeader("new-token", *token);
    c.SetHeader("new-expires-at", std::to_string(claims->Registered.ExpiresAt));
    answers_.Ok(c, "general.modifySuccess");
}

void UserApi::DeleteUser(http::Context& c) {
    common::request::GetById r;
    if (!BindChecked(c, r, utils::IdRules)) return;
    // Deleting oneself is refused first, before any role is loaded.
    if (r.Uint() == utils::GetUserID(c, env_)) return answers_.Refusal(c, "sys_user.deleteUserFail");
    auto reach = CallerReach(answers_, c, "general.deleteFail", "general.deletFailErr");
    // With kProceed a missing user passes the check, and DeleteUser below decides how that ends.
    if (!reach || !MayManageUser(answers_, c, *reach, r.Uint(), Missing::kProceed, "general.deleteFail", "general.deletFailErr"))
        return;
    if (auto done = users_.DeleteUser(r.Uint()); !done)
        return answers_.Failure(c, done.error(), "general.deleteFail", "general.deletFailErr");
    answers_.Ok(c, "general.deleteSuccess");
}

namespace {

// Copies just the fields an edit may carry. Username, password and roles keep their defaults in
// the result, so role changes have to go through SetUserAuthorities.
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

// All checks run before the first write: the target user must lie within the caller's reach, and
// so must every role to be given.
void UserApi::SetUserInfo(http::Context& c) {
    model::system::request::ChangeUserInfo r;
    if (!BindChecked(c, r, utils::IdRules)) return;
    auto reach = CallerReach(answers_, c, "general.setupFailErr", "general.setupFail");
    // Each check answers for itself when it fails, and the short-circuit stops at the first one,
    // so the request gets exactly one answer.
    if (!reach || !MayManageUser(answers_, c, *reach, r.ID, Missing::kFail, "general.setupFailErr", "general.setupFail") ||
        !MayGrant(answers_, c, *reach, r.AuthorityIds))
        return;
    // An empty list means the roles stay as they are. Otherwise they are stored first, and a
    // failure there ends the request before the other fields are touched.
    if (!r.AuthorityIds.empty()) {
        if (auto done = users_.SetUserAuthorities(r.ID, r.AuthorityIds); !done)
            return answers_.Failure(c, done.error(), "general.setupFailErr", "general.setupFail");
    }
    if (auto done = users_.SetUserInfo(EditedFields(r)); !done)
        return answers_.Failure(c, done.error(), "general.setupFailErr", "general.setupFail");
    answers_.Ok(c, "general.setupSuccess");
}

void UserApi::SetSelfInfo(http::Context& c) {
    model::system::request::ChangeUserInfo r;
    // No id rule is applied, unlike in SetUserInfo: the body may omit the id because it is
    // overwritten below.
    if (!Bind(c, r)) return;
    // Only oneself: the id is the caller's, and the roles are not touched.
    r.ID = utils::GetUserID(c, env_);
    if (auto done = users_.SetUserInfo(EditedFields(r)); !done)
        return answers_.Failure(c, done.error(), "general.setupFailErr", "general.setupFail");
    answers_.Ok(c, "general.setupSuccess");
}

// Replaces the call pair of SetUserInfo with the role step alone; here an empty list is passed on
// to the service too instead of being skipped.
void UserApi::SetUserAuthorities(http::Context& c) {
    model::system::request::SetUserAuthorities r;
    if (!Bind(c, r)) return;
    auto reach = CallerReach(answers_, c, "general.modifyFail", "general.modifyFail");
    if (!reach || !MayManageUser(answers_, c, *reach, r.ID, Missing::kProceed, "general.modifyFail", "general.modifyFail") ||
        !MayGrant(answers_, c, *reach, r.AuthorityIds))
        return;
    if (auto done = users_.SetUserAuthorities(r.ID, r.AuthorityIds); !done)
        return answers_.Failure(c, done.error(), "general.modifyFail", "general.modifyFail");
    answers_.Ok(c, "general.modifySuccess");
}

// Binds a whole user record but uses only its ID.
void UserApi::ResetPassword(http::Context& c) {
    SysUser r;
    if (!Bind(c, r)) return;
    // Failures here are answered with Shown::kText, which CallerReach and MayManageUser do not
    // pass; that is why the same reach checks are written out below.
    auto fail = [&](const utils::Error& e) {
        answers_.Failure(c, e, "sys_user.resetPWFail", "sys_user.resetPWFailErr", Shown::kText);
    };
    auto reach = AuthorityReach::Load(env_, utils::GetUserAuthorityId(c, env_));
    if (!reach) return fail(reach.error());
    // held stays in scope in the else branch, so the roles are read once. A missing user ends as a
    // failure here, as with Missing::kFail.
    if (auto held = service::system::RolesOfUser(env_, r.ID); !held) {
        return fail(held.error());
    } else if (service::system::FirstOutOfReach(*reach, *held)) {
        return answers_.Refusal(c, kUserOutOfReach);
    }
    if (auto done = users_.ResetPassword(r.ID); !done) return fail(done.error());
    answers_.Ok(c, "sys_user.resetPWSuccess");
}

void UserApi::GetUserList(http::Context& c) {
    common::request::PageInfo page;
    if (!BindChecked(c, page, utils::PageInfoRules)) return;
    auto reach = CallerReach(answers_, c, "general.getDataFail", "general.getDataFailErr");
    if (!reach) return;
    // The reach goes into the query itself, so the service can apply it to the list and the total
    // together.
    auto found = users_.GetUserInfoList(page, *reach);
    if (!found) return answers_.Failure(c, found.error(), "general.getDataFail", "general.getDataFailErr");
    // The total comes from the service, not from the length of this page's list; page number and
    // size are echoed from the request.
    answers_.Page(c, binding::ToJson(found->list), found->total, page.page, page.page_size, "general.getDataSuccess");
}

// Looks up the caller by the UUID of the request, so no reach check is involved.
void UserApi::GetUserInfo(http::Context& c) {
    auto user = users_.GetUserInfo(utils::GetUserUuid(c, env_));
    if (!user) return answers_.Failure(c, user.error(), "general.getDataFail", "general.getDataFailErr");
    nlohmann::ordered_json data;
    data["userInfo"] = binding::ToJson(*user);
    answers_.Data(c, data, "general.getDataSuccess");
}

}  // namespace v1::system
