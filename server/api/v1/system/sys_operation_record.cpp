#include "api/v1/system/sys_operation_record.h"

#include <nlohmann/json.hpp>

#include "api/v1/system/console_binding.h"
#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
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

using model::system::SysOperationRecord;
using service::system::OperationRecordService;

}  // namespace

void OperationRecordApi::CreateSysOperationRecord(http::Context& c) {
    SysOperationRecord record;
    if (!Bind(c, record)) return;
    if (auto done = records_.CreateSysOperationRecord(record); !done)
        return answers_.Failure(c, done.error(), "general.creationFail", "general.creationFailErr");
    answers_.Ok(c, "general.createSuccss");
}

void OperationRecordApi::DeleteSysOperationRecord(http::Context& c) {
    SysOperationRecord record;
    if (!Bind(c, record)) return;
    if (auto done = records_.DeleteSysOperationRecord(record); !done)
        return answers_.Failure(c, done.error(), "general.deleteFail", "general.deletFailErr");
    answers_.Ok(c, "general.deleteSuccess");
}

void OperationRecordApi::DeleteSysOperationRecordByIds(http::Context& c) {
    common::request::IdsReq ids;
    if (std::string err = common::request::BindJSON(c, ids); !err.empty()) return answers_.Refusal(c, err);
    if (auto done = records_.DeleteSysOperationRecordByIds(ids.ids); !done)
        return answers_.Failure(c, done.error(), "sys_operation_record.batchDeleteFail", "sys_operation_record.batchDeleteFailErr");
    answers_.Ok(c, "sys_operation_record.batchDeleteSuccess");
}

void OperationRecordApi::FindSysOperationRecord(http::Context& c) {
    SysOperationRecord query;
    if (!BindQueryRecord(c, query) || !Check(c, query, utils::IdRules)) return;
    auto found = records_.GetSysOperationRecord(query.ID);
    if (!found) return answers_.Failure(c, found.error(), "general.queryFail", "general.queryFailErr");
    answers_.Data(c, nlohmann::ordered_json{{"reSysOperationRecord", binding::ToJson(*found)}}, "general.querySuccess");
}

void OperationRecordApi::GetSysOperationRecordList(http::Context& c) {
    model::system::request::SysOperationRecordSearch search;
    if (!BindQueryRecord(c, search)) return;
    auto page = records_.GetSysOperationRecordInfoList(search);
    if (!page) return answers_.Failure(c, page.error(), "general.getDataFail", "general.getDataFailErr");
    answers_.Page(c, binding::ToJson(page->list), page->total, search.page, search.page_size, "general.getDataSuccess");
}

}  // namespace v1::system
