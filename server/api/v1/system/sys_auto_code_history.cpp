/*
 * Decodes a request about recorded code generations, makes one call on history_ and answers
 * through answers_. A request that can't be decoded is answered before the service is reached. For
 * errors of the service there are two ways: GetMeta and RollBack refuse with the error's own
 * wording, while DelSysHistory and GetSysHistory pass the error to Failure with a pair of message
 * keys. Rows of the list go through ListItem, which picks what the client sees.
 */
#include "api/v1/system/sys_auto_code_history.h"

#include <nlohmann/json.hpp>

#include "api/v1/system/console_binding.h"
#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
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

using service::system::AutoCodeHistoryService;

// Text wins over message: text "a" with message "b" gives "a", empty text with message "b" gives
// "b".
std::string ErrorText(const utils::Error& e) { return e.text.empty() ? e.message : e.text; }

// A history row as the list shows it.
nlohmann::ordered_json ListItem(const model::system::SysAutoCodeHistory& h) {
    // The whole record is converted just to get the two timestamps in the form ToJson writes them.
    // As full is const, operator[] can't add a missing key, so ToJson must keep emitting both
    // names.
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
    // BindJSON reports by its returned string: empty means bound, anything else is the refusal to
    // send.
    if (std::string err = common::request::BindJSON(c, id); !err.empty()) return answers_.Refusal(c, err);
    auto meta = history_.GetMeta(id.Uint());
    if (!meta) return answers_.Refusal(c, ErrorText(meta.error()));
    answers_.Data(c, nlohmann::ordered_json{{"meta", *meta}}, "general.getDataSuccess");
}

void AutoCodeHistoryApi::RollBack(http::Context& c) {
    model::system::request::RollBack request;
    // A form body is accepted as well as JSON.
    if (common::request::IsFormBody(c)) {
        if (auto bound = common::request::BindRecordForm(c, request); !bound)
            return answers_.Refusal(c, bound.error().message);
    } else if (!Bind(c, request)) {
        // Bind has answered already when it returns false; answering here too would send a second
        // reply.
        return;
    }
    if (auto done = history_.RollBack(static_cast<std::uint64_t>(request.ID), request.DeleteTable);
        !done) {
        return answers_.Refusal(c, ErrorText(done.error()));
    }
    answers_.Ok(c, "sys_auto_code_history.rollbackSuccess");
}

void AutoCodeHistoryApi::DelSysHistory(http::Context& c) {
    common::request::GetById id;
    if (std::string err = common::request::BindJSON(c, id); !err.empty()) return answers_.Refusal(c, err);
    if (auto done = history_.DeleteHistory(id.Uint()); !done) {
        return answers_.Failure(c, done.error(), "general.deleteFail", "general.deletFailErr");
    }
    answers_.Ok(c, "general.deleteSuccess");
}

void AutoCodeHistoryApi::GetSysHistory(http::Context& c) {
    common::request::PageInfo page;
    if (std::string err = common::request::BindJSON(c, page); !err.empty()) return answers_.Refusal(c, err);
    auto found = history_.GetSysHistory(page);
    if (!found) return answers_.Failure(c, found.error(), "general.getDataFail", "general.getDataFailErr");
    // Made an array up front so that a page without rows is sent as [] and not as null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& h : found->list) list.push_back(ListItem(h));
    // The total is the service's figure, while page number and size are echoed from the request.
    answers_.Page(c, std::move(list), found->total, page.page, page.page_size, "general.getDataSuccess");
}

}  // namespace v1::system
