/*
 * Lets console users manage roles. The handlers that change a role decode and check the body, then
 * pass the caller's own role id to authorities_ ahead of the role being changed, so the service
 * can tell who acts from what is acted on. Create, copy and update answer with the role the
 * service returns, through AnswerRole, while delete and the data-authority setting answer with a
 * message only. Failures are answered with Shown::kText, so the wording of a service error is
 * visible to the console user.
 */
#include "api/v1/system/sys_authority.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "api/v1/system/console_binding.h"
#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "model/common/request/common.h"
#include "model/common/response/page_result.h"
#include "model/common/response/response.h"
#include "model/system/response/sys_authority.h"
#include "model/system/sys_authority.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "service/system/sys_authority.h"
#include "utils/claims.h"
#include "utils/verify_rules.h"

namespace v1::system {

namespace {

using model::system::SysAuthority;
using model::system::response::SysAuthorityCopyResponse;
using model::system::response::SysAuthorityResponse;
using service::system::AuthorityService;

// Takes the role by value so that callers can move the service's result in, and wraps it in the
// response type to give the three handlers that return a role the same answer shape.
void AnswerRole(const Answers& answers, SysAuthority role, std::string_view message_key, http::Context& c) {
    SysAuthorityResponse answer{std::move(role)};
    answers.Data(c, binding::ToJson(answer), message_key);
}

}  // namespace

void AuthorityApi::CreateAuthority(http::Context& c) {
    SysAuthority authority;
    if (!BindChecked(c, authority, utils::AuthorityRules)) return;
    auto created = authorities_.CreateAuthority(utils::GetUserAuthorityId(c, env_), std::move(authority));
    if (!created) return answers_.Failure(c, created.error(), "general.creationFail", "general.creationFailErr", Shown::kText);
    AnswerRole(answers_, std::move(*created), "general.createSuccss", c);
}

void AuthorityApi::CopyAuthority(http::Context& c) {
    SysAuthorityCopyResponse copy;
    // The whole request is checked first for the old role's id, then the new role nested in it
    // gets the ordinary role rules. The || stops at the first failure: if BindChecked returns
    // false, Check never runs, so the client gets one refusal and not two.
    if (!BindChecked(c, copy, utils::OldAuthorityRules) || !Check(c, copy.Authority, utils::AuthorityRules)) return;
    // Moving copy.Authority and reading copy.OldAuthorityId in one call is fine because they are
    // separate members, whatever order the arguments are evaluated in.
    auto copied =
        authorities_.CopyAuthority(utils::GetUserAuthorityId(c, env_), std::move(copy.Authority), copy.OldAuthorityId);
    if (!copied) return answers_.Failure(c, copied.error(), "general.copyFail", "general.copyFailErr", Shown::kText);
    AnswerRole(answers_, std::move(*copied), "general.copySuccess", c);
}

void AuthorityApi::DeleteAuthority(http::Context& c) {
    SysAuthority authority;
    // Only the id rules apply here, so a delete request need not satisfy the fuller AuthorityRules
    // used for create and update.
    if (!BindChecked(c, authority, utils::AuthorityIdRules)) return;
    if (auto done = authorities_.DeleteAuthority(utils::GetUserAuthorityId(c, env_), authority); !done)
        return answers_.Failure(c, done.error(), "general.deleteFail", "general.deletFailErr", Shown::kText);
    answers_.Ok(c, "general.deleteSuccess");
}

void AuthorityApi::UpdateAuthority(http::Context& c) {
    SysAuthority authority;
    if (!BindChecked(c, authority, utils::AuthorityRules)) return;
    auto updated = authorities_.UpdateAuthority(utils::GetUserAuthorityId(c, env_), std::move(authority));
    if (!updated) return answers_.Failure(c, updated.error(), "general.updateFail", "general.updateFailErr", Shown::kText);
    AnswerRole(answers_, std::move(*updated), "general.updateSuccess", c);
}

void AuthorityApi::GetAuthorityList(http::Context& c) {
    common::request::PageInfo page;
    if (!BindChecked(c, page, utils::PageInfoRules)) return;
    auto found = authorities_.GetAuthorityInfoList(page);
    if (!found) return answers_.Failure(c, found.error(), "general.getDataFail", "general.getDataFailErr", Shown::kText);
    // No top-level role at all: the list is null rather than empty.
    answers_.Page(c, found->total == 0 ? nlohmann::ordered_json(nullptr) : binding::ToJson(found->list), found->total,
                  page.page, page.page_size, "general.getDataSuccess");
}

void AuthorityApi::SetDataAuthority(http::Context& c) {
    SysAuthority authority;
    if (!BindChecked(c, authority, utils::AuthorityIdRules)) return;
    if (auto done = authorities_.SetDataAuthority(utils::GetUserAuthorityId(c, env_), authority); !done)
        return answers_.Failure(c, done.error(), "general.setupFailErr", "general.setupFail", Shown::kText);
    answers_.Ok(c, "general.setupSuccess");
}

}  // namespace v1::system
