/*
 * Serves creation, reading, updating, deletion and paged listing of customers. Each handler binds
 * the request, checks it against rule sets, asks customers_ to act and answers through answers_.
 * Who is calling comes from GetUserID and GetUserAuthorityId, not from the body: create writes
 * both into the record, and the other handlers pass the authority to the service. The bind and
 * check helpers answer by themselves when they return false, so handlers then just return.
 */
#include "api/v1/example/exa_customer.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "api/v1/system/console_binding.h"
#include "model/common/request/common.h"
#include "model/example/exa_customer.h"
#include "model/example/response/exa_customer.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "service/example/exa_customer.h"
#include "utils/claims.h"
#include "utils/verify.h"
#include "utils/verify_rules.h"

namespace v1::example {

namespace {

using model::example::ExaCustomer;
using v1::system::Bind;
using v1::system::BindChecked;
using v1::system::BindQueryRecord;
using v1::system::Check;

// Gives Check the DoModel part of a customer, where the ID tested by IdRules is found. The result
// refers into the argument and must not outlive it.
const global::DoModel& Head(const ExaCustomer& customer) { return customer; }

}  // namespace

void CustomerApi::CreateExaCustomer(http::Context& c) {
    ExaCustomer customer;
    // The rules run before the owner is filled in, so CustomerRules cannot depend on the caller's
    // identity being in the record.
    if (!BindChecked(c, customer, utils::CustomerRules)) return;
    // The owner is the caller, whatever the body says.
    customer.SysUserID = utils::GetUserID(c, answers_.env());
    customer.SysUserAuthorityID = utils::GetUserAuthorityId(c, answers_.env());
    // The customer is moved into the call and must not be read afterwards.
    if (auto done = customers_.CreateExaCustomer(std::move(customer)); !done)
        return answers_.Failure(c, done.error(), "general.creationFail", "general.creationFailErr");
    answers_.Ok(c, "general.createSuccss");
}

void CustomerApi::DeleteExaCustomer(http::Context& c) {
    ExaCustomer customer;
    // The first failure ends the condition, so Check does not run on a record that did not bind,
    // and a single answer is sent.
    if (!Bind(c, customer) || !Check(c, Head(customer), utils::IdRules)) return;
    if (auto done = customers_.DeleteExaCustomer(customer, utils::GetUserAuthorityId(c, answers_.env())); !done)
        return answers_.Failure(c, done.error(), "general.deleteFail", "general.deletFailErr");
    answers_.Ok(c, "general.deleteSuccess");
}

void CustomerApi::UpdateExaCustomer(http::Context& c) {
    ExaCustomer customer;
    // An update needs both rule sets: IdRules to know which customer is meant, and CustomerRules
    // so that an edit meets the same demands as a creation.
    if (!Bind(c, customer) || !Check(c, Head(customer), utils::IdRules) || !Check(c, customer, utils::CustomerRules))
        return;
    if (auto done = customers_.UpdateExaCustomer(std::move(customer), utils::GetUserAuthorityId(c, answers_.env())); !done)
        return answers_.Failure(c, done.error(), "general.updateFail", "general.updateFailErr");
    answers_.Ok(c, "general.updateSuccess");
}

void CustomerApi::GetExaCustomer(http::Context& c) {
    ExaCustomer query;
    // The record type doubles as the query form here; just its ID is used.
    if (!BindQueryRecord(c, query) || !Check(c, Head(query), utils::IdRules)) return;
    auto found = customers_.GetExaCustomer(query.ID, utils::GetUserAuthorityId(c, answers_.env()));
    if (!found) return answers_.Failure(c, found.error(), "general.getDataFail", "general.getDataFailErr");
    model::example::response::ExaCustomerResponse answer{std::move(*found)};
    answers_.Data(c, binding::ToJson(answer), "general.getDataSuccess");
}

void CustomerApi::GetExaCustomerList(http::Context& c) {
    common::request::PageInfo page;
    // PageInfoRules are applied before the service sees the paging, and the same page and size are
    // echoed in the answer.
    if (!BindQueryRecord(c, page) || !Check(c, page, utils::PageInfoRules)) return;
    auto found = customers_.GetCustomerInfoList(utils::GetUserAuthorityId(c, answers_.env()), page);
    if (!found)
        return answers_.Failure(c, found.error(), "general.getDataFail", "general.getDataFailErr", Shown::kText);
    answers_.Page(c, binding::ToJson(found->list), found->total, page.page, page.page_size, "general.getDataSuccess");
}

}  // namespace v1::example
