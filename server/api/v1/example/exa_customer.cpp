#include "api/v1/example/exa_customer.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "api/v1/system/console_binding.h"
#include "api/v1/system/console_failure.h"
#include "global/global.h"
#include "middleware/header_token.h"
#include "model/common/request/common.h"
#include "model/common/response/page_result.h"
#include "model/common/response/response.h"
#include "model/example/exa_customer.h"
#include "model/example/response/exa_customer.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "service/example/exa_customer.h"
#include "utils/claims.h"
#include "utils/verify.h"
#include "utils/verify_rules.h"

namespace v1::example {

namespace {

using common::response::FailWithMessage;
using common::response::OkWithDetailed;
using common::response::OkWithMessage;
using model::example::ExaCustomer;
using service::example::CustomerService;
using v1::system::Bind;
using v1::system::BindChecked;
using v1::system::BindQueryRecord;
using v1::system::Check;
using v1::system::FailLogged;

const global::DoModel& Head(const ExaCustomer& customer) { return customer; }

}  // namespace

void CustomerApi::CreateExaCustomer(http::Context& c) {
    ExaCustomer customer;
    if (!BindChecked(c, customer, utils::CustomerRules)) return;
    // The owner is the caller, whatever the body says.
    customer.SysUserID = utils::GetUserID(c, middleware::ConfiguredHeaderToken());
    customer.SysUserAuthorityID = utils::GetUserAuthorityId(c, middleware::ConfiguredHeaderToken());
    if (auto done = CustomerService().CreateExaCustomer(std::move(customer)); !done)
        return FailLogged(done.error(), "general.creationFail", "general.creationFailErr", c);
    OkWithMessage(global::Translate("general.createSuccss"), c);
}

void CustomerApi::DeleteExaCustomer(http::Context& c) {
    ExaCustomer customer;
    if (!Bind(c, customer) || !Check(c, Head(customer), utils::IdRules)) return;
    if (auto done = CustomerService().DeleteExaCustomer(
            customer, utils::GetUserAuthorityId(c, middleware::ConfiguredHeaderToken()));
        !done)
        return FailLogged(done.error(), "general.deleteFail", "general.deletFailErr", c);
    OkWithMessage(global::Translate("general.deleteSuccess"), c);
}

void CustomerApi::UpdateExaCustomer(http::Context& c) {
    ExaCustomer customer;
    if (!Bind(c, customer) || !Check(c, Head(customer), utils::IdRules) || !Check(c, customer, utils::CustomerRules))
        return;
    if (auto done = CustomerService().UpdateExaCustomer(
            std::move(customer), utils::GetUserAuthorityId(c, middleware::ConfiguredHeaderToken()));
        !done)
        return FailLogged(done.error(), "general.updateFail", "general.updateFailErr", c);
    OkWithMessage(global::Translate("general.updateSuccess"), c);
}

void CustomerApi::GetExaCustomer(http::Context& c) {
    ExaCustomer query;
    if (!BindQueryRecord(c, query) || !Check(c, Head(query), utils::IdRules)) return;
    auto found =
        CustomerService().GetExaCustomer(query.ID, utils::GetUserAuthorityId(c, middleware::ConfiguredHeaderToken()));
    if (!found) return FailLogged(found.error(), "general.getDataFail", "general.getDataFailErr", c);
    model::example::response::ExaCustomerResponse answer{std::move(*found)};
    OkWithDetailed(binding::ToJson(answer), global::Translate("general.getDataSuccess"), c);
}

void CustomerApi::GetExaCustomerList(http::Context& c) {
    common::request::PageInfo page;
    if (!BindQueryRecord(c, page) || !Check(c, page, utils::PageInfoRules)) return;
    auto found =
        CustomerService().GetCustomerInfoList(utils::GetUserAuthorityId(c, middleware::ConfiguredHeaderToken()), page);
    if (!found) {
        const utils::Error& e = found.error();
        const std::string& text = e.text.empty() ? e.message : e.text;
        if (e.cause.empty())
            global::Log().Error(global::Translate("general.getDataFail"), {{"error", text}});
        else
            global::Log().Error(global::Translate("general.getDataFail"), {{"error", text}, {"cause", e.cause}});
        return FailWithMessage(global::Translate("general.getDataFailErr") + " " + text, c);
    }
    common::response::PageResult result;
    result.list = binding::ToJson(found->list);
    result.total = found->total;
    result.page = page.page;
    result.page_size = page.page_size;
    OkWithDetailed(nlohmann::ordered_json(result), global::Translate("general.getDataSuccess"), c);
}

}  // namespace v1::example
