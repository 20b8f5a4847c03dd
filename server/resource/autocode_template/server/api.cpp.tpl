#include "api/v1/{{{package}}}/{{{humpPackageName}}}.h"

#include <nlohmann/json.hpp>

#include "api/v1/system/console_binding.h"
#include "api/v1/system/console_failure.h"
#include "global/global.h"
#include "model/common/request/common.h"
#include "model/common/response/page_result.h"
#include "model/common/response/response.h"
#include "model/{{{package}}}/{{{humpPackageName}}}.h"
#include "model/{{{package}}}/request/{{{humpPackageName}}}.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "service/{{{package}}}/{{{humpPackageName}}}.h"
#include "utils/verify.h"
#include "utils/verify_rules.h"

namespace v1::{{{package}}} {

namespace {

using common::response::FailWithMessage;
using common::response::OkWithDetailed;
using common::response::OkWithMessage;
using model::{{{package}}}::{{{structName}}};
using service::{{{package}}}::{{{structName}}}Service;
using v1::system::Bind;
using v1::system::BindQueryRecord;
using v1::system::Check;
using v1::system::FailLogged;

{{#needValid}}
// The fields a row must carry.
const utils::Rules& {{{structName}}}Rules() {
    static const utils::Rules rules = {
{{#fields}}
{{#require}}
        {"{{{fieldName}}}", {"notEmpty"}},
{{/require}}
{{/fields}}
    };
    return rules;
}

{{/needValid}}
}  // namespace

void {{{structName}}}Api::Create{{{structName}}}(http::Context& c) {
    {{{structName}}} row;
    if (!Bind(c, row)) return;
{{#needValid}}
    if (!Check(c, row, {{{structName}}}Rules())) return;
{{/needValid}}
    if (auto done = {{{structName}}}Service().Create{{{structName}}}(row); !done)
        return FailLogged(done.error(), "general.creationFail", "general.creationFailErr", c);
    OkWithMessage(global::Translate("general.createSuccss"), c);
}

void {{{structName}}}Api::Delete{{{structName}}}(http::Context& c) {
    {{{structName}}} row;
    if (!Bind(c, row)) return;
    if (auto done = {{{structName}}}Service().Delete{{{structName}}}(row.ID); !done)
        return FailLogged(done.error(), "general.deleteFail", "general.deletFailErr", c);
    OkWithMessage(global::Translate("general.deleteSuccess"), c);
}

void {{{structName}}}Api::Delete{{{structName}}}ByIds(http::Context& c) {
    common::request::IdsReq ids;
    if (auto error = common::request::BindJSON(c, ids); !error.empty()) return FailWithMessage(error, c);
    if (auto done = {{{structName}}}Service().Delete{{{structName}}}ByIds(ids.ids); !done)
        return FailLogged(done.error(), "general.batchDeleteFail", "general.batchDeleteFailErr", c);
    OkWithMessage(global::Translate("general.batchDeleteSuccess"), c);
}

void {{{structName}}}Api::Update{{{structName}}}(http::Context& c) {
    {{{structName}}} row;
    if (!Bind(c, row)) return;
    if (!Check(c, static_cast<const global::DoModel&>(row), utils::IdRules)) return;
{{#needValid}}
    if (!Check(c, row, {{{structName}}}Rules())) return;
{{/needValid}}
    if (auto done = {{{structName}}}Service().Update{{{structName}}}(row); !done)
        return FailLogged(done.error(), "general.updateFail", "general.updateFailErr", c);
    OkWithMessage(global::Translate("general.updateSuccess"), c);
}

void {{{structName}}}Api::Find{{{structName}}}(http::Context& c) {
    {{{structName}}} query;
    if (!BindQueryRecord(c, query)) return;
    if (!Check(c, static_cast<const global::DoModel&>(query), utils::IdRules)) return;
    auto found = {{{structName}}}Service().Get{{{structName}}}(query.ID);
    if (!found) return FailLogged(found.error(), "general.queryFail", "general.queryFailErr", c);
    OkWithDetailed(nlohmann::ordered_json{ {"re{{{structName}}}", binding::ToJson(*found)} },
                   global::Translate("general.querySuccess"), c);
}

void {{{structName}}}Api::Get{{{structName}}}List(http::Context& c) {
    model::{{{package}}}::request::{{{structName}}}Search search;
    if (!BindQueryRecord(c, search)) return;
    auto page = {{{structName}}}Service().Get{{{structName}}}InfoList(search);
    if (!page) return FailLogged(page.error(), "general.getDataFail", "general.getDataFailErr", c);
    common::response::PageResult result;
    for (const auto& row : page->list) result.list.push_back(binding::ToJson(row));
    result.total = page->total;
    result.page = search.page;
    result.page_size = search.page_size;
    nlohmann::ordered_json data;
    to_json(data, result);
    OkWithDetailed(data, global::Translate("general.getDataSuccess"), c);
}

}  // namespace v1::{{{package}}}
