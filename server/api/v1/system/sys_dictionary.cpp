/*
 * Handles dictionaries and their details with two classes of the same shape, each over its own
 * service. The six writing handlers take their record from Bind, the four reading ones from
 * BindQueryRecord. A false from either, or from Check, means the reply has been sent and the
 * handler must just return. Service errors go to Failure with a pair of message keys, and both
 * list handlers finish in AnswerPage.
 */
#include "api/v1/system/sys_dictionary.h"

#include <nlohmann/json.hpp>

#include "api/v1/system/console_binding.h"
#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "model/common/request/bind_record.h"
#include "model/common/response/page_result.h"
#include "model/common/response/response.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "service/system/sys_dictionary.h"
#include "utils/verify.h"
#include "utils/verify_rules.h"

namespace v1::system {

namespace {

using model::system::SysDictionary;
using model::system::SysDictionaryDetail;
using service::system::DictionaryDetailService;
using service::system::DictionaryService;

// Shared by both list handlers, so T is whatever row type the service pages and needs a ToJson.
// The search objects are passed as info, which works because they can be used as a PageInfo.
template <class T>
void AnswerPage(const Answers& answers, http::Context& c, const service::Page<T>& page,
                const common::request::PageInfo& info) {
    // An explicit array keeps an empty page as [] instead of null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& row : page.list) list.push_back(binding::ToJson(row));
    // page.total is the service's count and not the size of list: with 25 matches and a size of
    // 10, the third page has 5 rows and still reports 25.
    answers.Page(c, std::move(list), page.total, info.page, info.page_size, "general.getDataSuccess");
}

}  // namespace

void DictionaryApi::CreateSysDictionary(http::Context& c) {
    SysDictionary dictionary;
    if (!Bind(c, dictionary)) return;
    if (auto done = dictionaries_.CreateSysDictionary(dictionary); !done)
        return answers_.Failure(c, done.error(), "general.creationFail", "general.creationFailErr");
    answers_.Ok(c, "general.createSuccss");
}

// Although the route is a DELETE, the record is read by Bind as for create and update, not from
// the query string.
void DictionaryApi::DeleteSysDictionary(http::Context& c) {
    SysDictionary dictionary;
    if (!Bind(c, dictionary)) return;
    if (auto done = dictionaries_.DeleteSysDictionary(dictionary); !done)
        return answers_.Failure(c, done.error(), "general.deleteFail", "general.deletFailErr");
    answers_.Ok(c, "general.deleteSuccess");
}

void DictionaryApi::UpdateSysDictionary(http::Context& c) {
    SysDictionary dictionary;
    if (!Bind(c, dictionary)) return;
    if (auto done = dictionaries_.UpdateSysDictionary(dictionary); !done)
        return answers_.Failure(c, done.error(), "general.updateFail", "general.updateFailErr");
    answers_.Ok(c, "general.updateSuccess");
}

void DictionaryApi::FindSysDictionary(http::Context& c) {
    SysDictionary query;
    if (!BindQueryRecord(c, query)) return;
    // Type, ID and status are all handed over as bound, with no check first, so how they combine
    // is decided by the service.
    auto found = dictionaries_.GetSysDictionary(query.Type, query.ID, query.Status);
    if (!found) return answers_.Failure(c, found.error(), "general.queryFail", "general.queryFailErr");
    // The wrapper key is part of the reply's format and differs in case from the
    // "reSysDictionaryDetail" used for a detail; clients must match each exactly.
    answers_.Data(c, nlohmann::ordered_json{{"resysDictionary", binding::ToJson(*found)}}, "general.querySuccess");
}

void DictionaryApi::GetSysDictionaryList(http::Context& c) {
    model::system::request::SysDictionarySearch search;
    if (!BindQueryRecord(c, search)) return;
    // Paging values are checked before the service call, so a search that breaks the rules never
    // reaches it.
    if (!Check(c, search, utils::PageInfoRules)) return;
    auto page = dictionaries_.GetSysDictionaryInfoList(search);
    if (!page) return answers_.Failure(c, page.error(), "general.getDataFail", "general.getDataFailErr");
    AnswerPage(answers_, c, *page, search);
}

void DictionaryDetailApi::CreateSysDictionaryDetail(http::Context& c) {
    SysDictionaryDetail detail;
    if (!Bind(c, detail)) return;
    if (auto done = details_.CreateSysDictionaryDetail(detail); !done)
        return answers_.Failure(c, done.error(), "general.creationFail", "general.creationFailErr");
    answers_.Ok(c, "general.createSuccss");
}

void DictionaryDetailApi::DeleteSysDictionaryDetail(http::Context& c) {
    SysDictionaryDetail detail;
    if (!Bind(c, detail)) return;
    if (auto done = details_.DeleteSysDictionaryDetail(detail); !done)
        return answers_.Failure(c, done.error(), "general.deleteFail", "general.deletFailErr");
    answers_.Ok(c, "general.deleteSuccess");
}

void DictionaryDetailApi::UpdateSysDictionaryDetail(http::Context& c) {
    SysDictionaryDetail detail;
    if (!Bind(c, detail)) return;
    if (auto done = details_.UpdateSysDictionaryDetail(detail); !done)
        return answers_.Failure(c, done.error(), "general.updateFail", "general.updateFailErr");
    answers_.Ok(c, "general.updateSuccess");
}

void DictionaryDetailApi::FindSysDictionaryDetail(http::Context& c) {
    SysDictionaryDetail query;
    if (!BindQueryRecord(c, query)) return;
    // The ID is the sole criterion of this lookup, so it is checked first, unlike in
    // FindSysDictionary.
    if (!Check(c, query, utils::IdRules)) return;
    auto found = details_.GetSysDictionaryDetail(query.ID);
    if (!found) return answers_.Failure(c, found.error(), "general.queryFail", "general.queryFailErr");
    answers_.Data(c, nlohmann::ordered_json{{"reSysDictionaryDetail", binding::ToJson(*found)}}, "general.querySuccess");
}

void DictionaryDetailApi::GetSysDictionaryDetailList(http::Context& c) {
    model::system::request::SysDictionaryDetailSearch search;
    if (!BindQueryRecord(c, search)) return;
    auto page = details_.GetSysDictionaryDetailInfoList(search);
    if (!page) return answers_.Failure(c, page.error(), "general.getDataFail", "general.getDataFailErr");
    // The bound search supplies the page number and size that are echoed next to the rows.
    AnswerPage(answers_, c, *page, search);
}

}  // namespace v1::system
