#include "api/v1/system/sys_auto_code_history.h"

#include <nlohmann/json.hpp>

#include "api/v1/system/console_binding.h"
#include "api/v1/system/console_failure.h"
#include "global/global.h"
#include "model/common/request/bind_record.h"
#include "model/common/request/common.h"
#include "model/common/response/page_result.h"
#include "model/common/response/response.h"
#include "model/system/request/sys_auto_code_history.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "service/system/sys_auto_code_history.h"

namespace v1::system {

namespace {

using common::response::FailWithMessage;
using service::system::AutoCodeHistoryService;

std::string ErrorText(const utils::Error& e) { return e.text.empty() ? e.message : e.text; }

// A history row as the list shows it.
nlohmann::ordered_json ListItem(const model::system::SysAutoCodeHistory& h) {
    const nlohmann::ordered_json full = binding::ToJson(h);
    return {{"ID", h.ID},
            {"CreatedAt", full["CreatedAt"]},
            {"UpdatedAt", full["UpdatedAt"]},
            {"businessDB", h.BusinessDB},
            {"package", h.Package},
            {"tableName", h.TableName},
            {"structName", h.StructName},
            {"structCNName", h.StructCNName},
            {"flag", h.Flag}};
}

}  // namespace

void AutoCodeHistoryApi::GetMeta(http::Context& c) {
    common::request::GetById id;
    if (std::string err = common::request::BindJSON(c, id); !err.empty()) return FailWithMessage(err, c);
    auto meta = AutoCodeHistoryService().GetMeta(id.Uint());
    if (!meta) return FailWithMessage(ErrorText(meta.error()), c);
    common::response::OkWithDetailed(nlohmann::ordered_json{{"meta", *meta}},
                                     global::Translate("general.getDataSuccess"), c);
}

void AutoCodeHistoryApi::RollBack(http::Context& c) {
    model::system::request::RollBack request;
    // A form body is accepted as well as JSON.
    if (common::request::IsFormBody(c)) {
        if (auto bound = common::request::BindRecordForm(c, request); !bound)
            return FailWithMessage(bound.error().message, c);
    } else if (!Bind(c, request)) {
        return;
    }
    if (auto done = AutoCodeHistoryService().RollBack(static_cast<std::uint64_t>(request.ID), request.DeleteTable);
        !done) {
        return FailWithMessage(ErrorText(done.error()), c);
    }
    common::response::OkWithMessage(global::Translate("sys_auto_code_history.rollbackSuccess"), c);
}

void AutoCodeHistoryApi::DelSysHistory(http::Context& c) {
    common::request::GetById id;
    if (std::string err = common::request::BindJSON(c, id); !err.empty()) return FailWithMessage(err, c);
    if (auto done = AutoCodeHistoryService().DeleteHistory(id.Uint()); !done) {
        return FailLogged(done.error(), "general.deleteFail", "general.deletFailErr", c);
    }
    common::response::OkWithMessage(global::Translate("general.deleteSuccess"), c);
}

void AutoCodeHistoryApi::GetSysHistory(http::Context& c) {
    common::request::PageInfo page;
    if (std::string err = common::request::BindJSON(c, page); !err.empty()) return FailWithMessage(err, c);
    auto found = AutoCodeHistoryService().GetSysHistory(page);
    if (!found) return FailLogged(found.error(), "general.getDataFail", "general.getDataFailErr", c);
    common::response::PageResult result;
    for (const auto& h : found->list) result.list.push_back(ListItem(h));
    result.total = found->total;
    result.page = page.page;
    result.page_size = page.page_size;
    nlohmann::ordered_json data;
    to_json(data, result);
    common::response::OkWithDetailed(data, global::Translate("general.getDataSuccess"), c);
}

}  // namespace v1::system
