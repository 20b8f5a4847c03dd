#include "api/v1/system/sys_operation_record.h"

#include <nlohmann/json.hpp>

#include "api/v1/system/console_binding.h"
#include "api/v1/system/console_failure.h"
#include "global/global.h"
#include "model/common/request/bind_record.h"
#include "model/common/request/common.h"
#include "model/common/response/page_result.h"
#include "model/common/response/response.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "service/system/sys_operation_record.h"
#include "utils/verify.h"
#include "utils/verify_rules.h"

namespace v1::system {

namespace {

using common::response::FailWithMessage;
using model::system::SysOperationRecord;
using service::system::OperationRecordService;

}  // namespace

void OperationRecordApi::CreateSysOperationRecord(http::Context& c) {
    SysOperationRecord record;
    if (!Bind(c, record)) return;
    if (auto done = OperationRecordService().CreateSysOperationRecord(record); !done)
        return FailLogged(done.error(), "general.creationFail", "general.creationFailErr", c);
    common::response::OkWithMessage(global::Translate("general.createSuccss"), c);
}

void OperationRecordApi::DeleteSysOperationRecord(http::Context& c) {
    SysOperationRecord record;
    if (!Bind(c, record)) return;
    if (auto done = OperationRecordService().DeleteSysOperationRecord(record); !done)
        return FailLogged(done.error(), "general.deleteFail", "general.deletFailErr", c);
    common::response::OkWithMessage(global::Translate("general.deleteSuccess"), c);
}

void OperationRecordApi::DeleteSysOperationRecordByIds(http::Context& c) {
    common::request::IdsReq ids;
    if (std::string err = common::request::BindJSON(c, ids); !err.empty()) return FailWithMessage(err, c);
    if (auto done = OperationRecordService().DeleteSysOperationRecordByIds(ids.ids); !done)
        return FailLogged(done.error(), "sys_operation_record.batchDeleteFail",
                          "sys_operation_record.batchDeleteFailErr", c);
    common::response::OkWithMessage(global::Translate("sys_operation_record.batchDeleteSuccess"), c);
}

void OperationRecordApi::FindSysOperationRecord(http::Context& c) {
    SysOperationRecord query;
    if (!BindQueryRecord(c, query) || !Check(c, query, utils::IdRules)) return;
    auto found = OperationRecordService().GetSysOperationRecord(query.ID);
    if (!found) return FailLogged(found.error(), "general.queryFail", "general.queryFailErr", c);
    common::response::OkWithDetailed(nlohmann::ordered_json{{"reSysOperationRecord", binding::ToJson(*found)}},
                                     global::Translate("general.querySuccess"), c);
}

void OperationRecordApi::GetSysOperationRecordList(http::Context& c) {
    model::system::request::SysOperationRecordSearch search;
    if (!BindQueryRecord(c, search)) return;
    auto page = OperationRecordService().GetSysOperationRecordInfoList(search);
    if (!page) return FailLogged(page.error(), "general.getDataFail", "general.getDataFailErr", c);
    common::response::PageResult result;
    result.list = binding::ToJson(page->list);
    result.total = page->total;
    result.page = search.page;
    result.page_size = search.page_size;
    nlohmann::ordered_json data;
    to_json(data, result);
    common::response::OkWithDetailed(data, global::Translate("general.getDataSuccess"), c);
}

}  // namespace v1::system
