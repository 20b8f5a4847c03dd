/*
 * Serves the API registry by decoding a request, checking it against a rule set where one applies,
 * calling apis_ once and answering through answers_. A failed step ends the handler, so the
 * service sees only input that passed the earlier checks. BindChecked and Bind answer their own
 * failures; where a handler calls Verify or BindJSON directly, it must send the refusal itself.
 */
#include "api/v1/system/sys_api.h"

#include <nlohmann/json.hpp>

#include "api/v1/system/console_binding.h"
#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "model/common/request/bind_record.h"
#include "model/common/request/common.h"
#include "model/common/response/page_result.h"
#include "model/common/response/response.h"
#include "model/system/request/sys_api.h"
#include "model/system/response/sys_api.h"
#include "model/system/sys_api.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "service/system/sys_api.h"
#include "utils/verify.h"
#include "utils/verify_rules.h"

namespace v1::system {

namespace {

using model::system::SysApi;
using service::system::ApiService;

}  // namespace

void SystemApiApi::CreateApi(http::Context& c) {
    SysApi api;
    if (!BindChecked(c, api, utils::ApiRules)) return;
    if (auto done = apis_.CreateApi(api); !done)
        return answers_.Failure(c, done.error(), "general.creationFail", "general.creationFailErr");
    answers_.Ok(c, "general.createSuccss");
}

void SystemApiApi::DeleteApi(http::Context& c) {
    SysApi api;
    if (!Bind(c, api)) return;
    // The cast hands Verify only the DoModel part, so the id rules are applied to that and not to
    // the fields SysApi adds. This is why the body is bound with Bind and checked in a second step
    // instead of through BindChecked.
    if (auto ok = utils::Verify(static_cast<const global::DoModel&>(api), utils::IdRules); !ok)
        return answers_.Refusal(c, ok.error().message);
    if (auto done = apis_.DeleteApi(api); !done)
        return answers_.Failure(c, done.error(), "general.deleteFail", "general.deletFailErr");
    answers_.Ok(c, "general.deleteSuccess");
}

void SystemApiApi::GetApiById(http::Context& c) {
    common::request::GetById id_info;
    if (!BindChecked(c, id_info, utils::IdRules)) return;
    auto api = apis_.GetApiById(id_info.Uint());
    // The result must be tested before it is dereferenced below, where the record is moved out of
    // it into the answer.
    if (!api) return answers_.Failure(c, api.error(), "general.getDataFail", "general.getDataFailErr");
    model::system::response::SysAPIResponse answer{std::move(*api)};
    answers_.Data(c, binding::ToJson(answer), "general.getDataSuccess");
}

void SystemApiApi::UpdateApi(http::Context& c) {
    SysApi api;
    if (!BindChecked(c, api, utils::ApiRules)) return;
    if (auto done = apis_.UpdateApi(api); !done)
        return answers_.Failure(c, done.error(), "general.modifyFail", "general.modifyFail");
    answers_.Ok(c, "general.modifySuccess");
}

void SystemApiApi::DeleteApisByIds(http::Context& c) {
    common::request::IdsReq ids;
    // BindJSON reports through its returned text: an empty string means the body decoded, anything
    // else is the reason shown to the client.
    if (auto error = common::request::BindJSON(c, ids); !error.empty()) return answers_.Refusal(c, error);
    if (auto done = apis_.DeleteApisByIds(ids.ids); !done)
        return answers_.Failure(c, done.error(), "general.deleteFail", "general.deletFailErr");
    answers_.Ok(c, "general.deleteSuccess");
}

void SystemApiApi::GetAllApis(http::Context& c) {
    auto apis = apis_.GetAllApis();
    if (!apis) return answers_.Failure(c, apis.error(), "general.getDataFail", "general.getDataFailErr");
    model::system::response::SysAPIListResponse answer{std::move(*apis)};
    answers_.Data(c, binding::ToJson(answer), "general.getDataSuccess");
}

void SystemApiApi::GetApiList(http::Context& c) {
    model::system::request::SearchApiParams params;
    if (!Bind(c, params)) return;
    // Seeing the search as a plain PageInfo lets the paging rules be checked on their own. The
    // same page is then passed to the service and echoed in the answer.
    const common::request::PageInfo& page = params;
    if (auto ok = utils::Verify(page, utils::PageInfoRules); !ok) return answers_.Refusal(c, ok.error().message);
    auto found = apis_.GetAPIInfoList(params, page, params.OrderKey, params.Desc);
    if (!found) return answers_.Failure(c, found.error(), "general.getDataFail", "general.getDataFailErr");
    answers_.Page(c, binding::ToJson(found->list), found->total, page.page, page.page_size, "general.getDataSuccess");
}

}  // namespace v1::system
