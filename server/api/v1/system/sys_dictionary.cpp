#include "api/v1/system/sys_dictionary.h"

#include <nlohmann/json.hpp>

#include "api/v1/system/console_binding.h"
#include "api/v1/system/console_failure.h"
#include "global/global.h"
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

using common::response::FailWithMessage;
using model::system::SysDictionary;
using model::system::SysDictionaryDetail;
using service::system::DictionaryDetailService;
using service::system::DictionaryService;

template <class T>
void AnswerPage(http::Context& c, const service::system::ListPage<T>& page, const common::request::PageInfo& info) {
    common::response::PageResult result;
    for (const auto& row : page.list) result.list.push_back(binding::ToJson(row));
    result.total = page.total;
    result.page = info.page;
    result.page_size = info.page_size;
    nlohmann::ordered_json data;
    to_json(data, result);
    common::response::OkWithDetailed(data, global::Translate("general.getDataSuccess"), c);
}

}  // namespace

void DictionaryApi::CreateSysDictionary(http::Context& c) {
    SysDictionary dictionary;
    if (!Bind(c, dictionary)) return;
    if (auto done = DictionaryService().CreateSysDictionary(dictionary); !done)
        return FailLogged(done.error(), "general.creationFail", "general.creationFailErr", c);
    common::response::OkWithMessage(global::Translate("general.createSuccss"), c);
}

void DictionaryApi::DeleteSysDictionary(http::Context& c) {
    SysDictionary dictionary;
    if (!Bind(c, dictionary)) return;
    if (auto done = DictionaryService().DeleteSysDictionary(dictionary); !done)
        return FailLogged(done.error(), "general.deleteFail", "general.deletFailErr", c);
    common::response::OkWithMessage(global::Translate("general.deleteSuccess"), c);
}

void DictionaryApi::UpdateSysDictionary(http::Context& c) {
    SysDictionary dictionary;
    if (!Bind(c, dictionary)) return;
    if (auto done = DictionaryService().UpdateSysDictionary(dictionary); !done)
        return FailLogged(done.error(), "general.updateFail", "general.updateFailErr", c);
    common::response::OkWithMessage(global::Translate("general.updateSuccess"), c);
}

void DictionaryApi::FindSysDictionary(http::Context& c) {
    SysDictionary query;
    if (!BindQueryRecord(c, query)) return;
    auto found = DictionaryService().GetSysDictionary(query.Type, query.ID, query.Status);
    if (!found) return FailLogged(found.error(), "general.queryFail", "general.queryFailErr", c);
    common::response::OkWithDetailed(nlohmann::ordered_json{{"resysDictionary", binding::ToJson(*found)}},
                                     global::Translate("general.querySuccess"), c);
}

void DictionaryApi::GetSysDictionaryList(http::Context& c) {
    model::system::request::SysDictionarySearch search;
    if (!BindQueryRecord(c, search)) return;
    if (!Check(c, search, utils::PageInfoRules)) return;
    auto page = DictionaryService().GetSysDictionaryInfoList(search);
    if (!page) return FailLogged(page.error(), "general.getDataFail", "general.getDataFailErr", c);
    AnswerPage(c, *page, search);
}

void DictionaryDetailApi::CreateSysDictionaryDetail(http::Context& c) {
    SysDictionaryDetail detail;
    if (!Bind(c, detail)) return;
    if (auto done = DictionaryDetailService().CreateSysDictionaryDetail(detail); !done)
        return FailLogged(done.error(), "general.creationFail", "general.creationFailErr", c);
    common::response::OkWithMessage(global::Translate("general.createSuccss"), c);
}

void DictionaryDetailApi::DeleteSysDictionaryDetail(http::Context& c) {
    SysDictionaryDetail detail;
    if (!Bind(c, detail)) return;
    if (auto done = DictionaryDetailService().DeleteSysDictionaryDetail(detail); !done)
        return FailLogged(done.error(), "general.deleteFail", "general.deletFailErr", c);
    common::response::OkWithMessage(global::Translate("general.deleteSuccess"), c);
}

void DictionaryDetailApi::UpdateSysDictionaryDetail(http::Context& c) {
    SysDictionaryDetail detail;
    if (!Bind(c, detail)) return;
    if (auto done = DictionaryDetailService().UpdateSysDictionaryDetail(detail); !done)
        return FailLogged(done.error(), "general.updateFail", "general.updateFailErr", c);
    common::response::OkWithMessage(global::Translate("general.updateSuccess"), c);
}

void DictionaryDetailApi::FindSysDictionaryDetail(http::Context& c) {
    SysDictionaryDetail query;
    if (!BindQueryRecord(c, query)) return;
    if (!Check(c, query, utils::IdRules)) return;
    auto found = DictionaryDetailService().GetSysDictionaryDetail(query.ID);
    if (!found) return FailLogged(found.error(), "general.queryFail", "general.queryFailErr", c);
    common::response::OkWithDetailed(nlohmann::ordered_json{{"reSysDictionaryDetail", binding::ToJson(*found)}},
                                     global::Translate("general.querySuccess"), c);
}

void DictionaryDetailApi::GetSysDictionaryDetailList(http::Context& c) {
    model::system::request::SysDictionaryDetailSearch search;
    if (!BindQueryRecord(c, search)) return;
    auto page = DictionaryDetailService().GetSysDictionaryDetailInfoList(search);
    if (!page) return FailLogged(page.error(), "general.getDataFail", "general.getDataFailErr", c);
    AnswerPage(c, *page, search);
}

}  // namespace v1::system
