#include "api/v1/system/sys_api.h"

#include <nlohmann/json.hpp>

#include "api/v1/system/console_binding.h"
#include "api/v1/system/console_failure.h"
#include "global/global.h"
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

using common::response::FailWithMessage;
using common::response::OkWithDetailed;
using common::response::OkWithMessage;
using model::system::SysApi;
using service::system::ApiService;

}  // namespace

void SystemApiApi::CreateApi(http::Context& c) {
    SysApi api;
    if (!BindChecked(c, api, utils::ApiRules)) return;
    if (auto done = ApiService().CreateApi(api); !done)
        return FailLogged(done.error(), "general.creationFail", "general.creationFailErr", c);
    OkWithMessage(global::Translate("general.createSuccss"), c);
}

void SystemApiApi::DeleteApi(http::Context& c) {
    SysApi api;
    if (!Bind(c, api)) return;
    if (auto ok = utils::Verify(static_cast<const global::DoModel&>(api), utils::IdRules); !ok)
        return FailWithMessage(ok.error().message, c);
    if (auto done = ApiService().DeleteApi(api); !done)
        return FailLogged(done.error(), "general.deleteFail", "general.deletFailErr", c);
    OkWithMessage(global::Translate("general.deleteSuccess"), c);
}

void SystemApiApi::GetApiById(http::Context& c) {
    common::request::GetById id_info;
    if (!BindChecked(c, id_info, utils::IdRules)) return;
    auto api = ApiService().GetApiById(id_info.Uint());
    if (!api) return FailLogged(api.error(), "general.getDataFail", "general.getDataFailErr", c);
    model::system::response::SysAPIResponse answer{std::move(*api)};
    OkWithDetailed(binding::ToJson(answer), global::Translate("general.getDataSuccess"), c);
}

void SystemApiApi::UpdateApi(http::Context& c) {
    SysApi api;
    if (!BindChecked(c, api, utils::ApiRules)) return;
    if (auto done = ApiService().UpdateApi(api); !done)
        return FailLogged(done.error(), "general.modifyFail", "general.modifyFail", c);
    OkWithMessage(global::Translate("general.modifySuccess"), c);
}

void SystemApiApi::DeleteApisByIds(http::Context& c) {
    common::request::IdsReq ids;
    if (auto error = common::request::BindJSON(c, ids); !error.empty()) return FailWithMessage(error, c);
    if (auto done = ApiService().DeleteApisByIds(ids.ids); !done)
        return FailLogged(done.error(), "general.deleteFail", "general.deletFailErr", c);
    OkWithMessage(global::Translate("general.deleteSuccess"), c);
}

void SystemApiApi::GetAllApis(http::Context& c) {
    auto apis = ApiService().GetAllApis();
    if (!apis) return FailLogged(apis.error(), "general.getDataFail", "general.getDataFailErr", c);
    model::system::response::SysAPIListResponse answer{std::move(*apis)};
    OkWithDetailed(binding::ToJson(answer), global::Translate("general.getDataSuccess"), c);
}

void SystemApiApi::GetApiList(http::Context& c) {
    model::system::request::SearchApiParams params;
    if (!Bind(c, params)) return;
    const common::request::PageInfo& page = params;
    if (auto ok = utils::Verify(page, utils::PageInfoRules); !ok) return FailWithMessage(ok.error().message, c);
    auto found = ApiService().GetAPIInfoList(params, page, params.OrderKey, params.Desc);
    if (!found) return FailLogged(found.error(), "general.getDataFail", "general.getDataFailErr", c);
    common::response::PageResult result;
    result.list = binding::ToJson(found->list);
    result.total = found->total;
    result.page = page.page;
    result.page_size = page.page_size;
    OkWithDetailed(nlohmann::ordered_json(result), global::Translate("general.getDataSuccess"), c);
}

}  // namespace v1::system
