#include "api/v1/system/sys_authority.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "api/v1/system/console_binding.h"
#include "global/global.h"
#include "middleware/header_token.h"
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

using common::response::FailWithMessage;
using common::response::OkWithDetailed;
using common::response::OkWithMessage;
using model::system::SysAuthority;
using model::system::response::SysAuthorityCopyResponse;
using model::system::response::SysAuthorityResponse;
using service::system::AuthorityService;

// Logs the error under the translated `log_key` and answers the translated `answer_key`, one space and the error's
// text (a refusal's fixed words, else the failure's own text). A failure without a text of its own (a failed
// look-up) answers the translated key alone; its cause is only logged.
void FailWithText(const utils::Error& error, std::string_view log_key, std::string_view answer_key, http::Context& c) {
    const std::string& text = error.text.empty() ? error.message : error.text;
    if (error.cause.empty())
        global::Log().Error(global::Translate(log_key), {{"error", text}});
    else
        global::Log().Error(global::Translate(log_key),
                            {{"error", text.empty() ? error.cause : text}, {"cause", error.cause}});
    FailWithMessage(text.empty() ? global::Translate(answer_key) : global::Translate(answer_key) + " " + text, c);
}

void AnswerRole(SysAuthority role, std::string_view message_key, http::Context& c) {
    SysAuthorityResponse answer{std::move(role)};
    OkWithDetailed(binding::ToJson(answer), global::Translate(message_key), c);
}

}  // namespace

void AuthorityApi::CreateAuthority(http::Context& c) {
    SysAuthority authority;
    if (!BindChecked(c, authority, utils::AuthorityRules)) return;
    auto created = AuthorityService().CreateAuthority(utils::GetUserAuthorityId(c, middleware::ConfiguredHeaderToken()),
                                                      std::move(authority));
    if (!created) return FailWithText(created.error(), "general.creationFail", "general.creationFailErr", c);
    AnswerRole(std::move(*created), "general.createSuccss", c);
}

void AuthorityApi::CopyAuthority(http::Context& c) {
    SysAuthorityCopyResponse copy;
    if (!BindChecked(c, copy, utils::OldAuthorityRules) || !Check(c, copy.Authority, utils::AuthorityRules)) return;
    auto copied = AuthorityService().CopyAuthority(utils::GetUserAuthorityId(c, middleware::ConfiguredHeaderToken()),
                                                   std::move(copy.Authority), copy.OldAuthorityId);
    if (!copied) return FailWithText(copied.error(), "general.copyFail", "general.copyFailErr", c);
    AnswerRole(std::move(*copied), "general.copySuccess", c);
}

void AuthorityApi::DeleteAuthority(http::Context& c) {
    SysAuthority authority;
    if (!BindChecked(c, authority, utils::AuthorityIdRules)) return;
    if (auto done = AuthorityService().DeleteAuthority(
            utils::GetUserAuthorityId(c, middleware::ConfiguredHeaderToken()), authority);
        !done)
        return FailWithText(done.error(), "general.deleteFail", "general.deletFailErr", c);
    OkWithMessage(global::Translate("general.deleteSuccess"), c);
}

void AuthorityApi::UpdateAuthority(http::Context& c) {
    SysAuthority authority;
    if (!BindChecked(c, authority, utils::AuthorityRules)) return;
    auto updated = AuthorityService().UpdateAuthority(utils::GetUserAuthorityId(c, middleware::ConfiguredHeaderToken()),
                                                      std::move(authority));
    if (!updated) return FailWithText(updated.error(), "general.updateFail", "general.updateFailErr", c);
    AnswerRole(std::move(*updated), "general.updateSuccess", c);
}

void AuthorityApi::GetAuthorityList(http::Context& c) {
    common::request::PageInfo page;
    if (!BindChecked(c, page, utils::PageInfoRules)) return;
    auto found = AuthorityService().GetAuthorityInfoList(page);
    if (!found) return FailWithText(found.error(), "general.getDataFail", "general.getDataFailErr", c);
    common::response::PageResult result;
    // No top-level role at all: the list is null rather than empty.
    result.list = found->total == 0 ? nlohmann::ordered_json(nullptr) : binding::ToJson(found->list);
    result.total = found->total;
    result.page = page.page;
    result.page_size = page.page_size;
    OkWithDetailed(nlohmann::ordered_json(result), global::Translate("general.getDataSuccess"), c);
}

void AuthorityApi::SetDataAuthority(http::Context& c) {
    SysAuthority authority;
    if (!BindChecked(c, authority, utils::AuthorityIdRules)) return;
    if (auto done = AuthorityService().SetDataAuthority(
            utils::GetUserAuthorityId(c, middleware::ConfiguredHeaderToken()), authority);
        !done)
        return FailWithText(done.error(), "general.setupFailErr", "general.setupFail", c);
    OkWithMessage(global::Translate("general.setupSuccess"), c);
}

}  // namespace v1::system
