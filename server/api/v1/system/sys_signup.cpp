// Handlers of the customer's own sign-up path: the marketplace landing, the index page, the verification code and
// the registration. All public.
#include "model/system/request/sys_signup.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/v1/system/base_api.h"
#include "global/global.h"
#include "middleware/service_key.h"
#include "model/common/request/bind_record.h"
#include "model/common/response/response.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "service/customer/signup_service.h"

namespace v1::system {
namespace {

using nlohmann::ordered_json;
using service::customer::SignUpAnswer;

constexpr std::string_view kTokenField = "x-amzn-marketplace-token";

void Answer(const SignUpAnswer& a, http::Context& c) {
    common::response::Result(a.code, a.data ? ordered_json(*a.data) : ordered_json::object(), a.msg, c);
}

// The registration token is a one-time credential: it is never printed, only whether one came.
std::string Masked(const std::string& secret) { return secret.empty() ? "" : "******"; }

void Print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

void BaseApi::ResolveCustomer(http::Context& c) {
    // The marketplace posts a form; a client may also send JSON. Either way only the form field counts below.
    model::system::request::XAmznMarketplaceRq rq;
    if (c.ContentType() == "application/json") {
        if (std::string err = common::request::BindRecord(c, rq); !err.empty()) Print(err + "\n");
    } else if (const std::string& err = c.FormError(); !err.empty()) {
        Print(err + "\n");
    }
    const http::Values& form = c.PostFormValues();
    std::vector<std::string> seen;
    for (const auto& [name, value] : form) {
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
        seen.push_back(name);
        Print("-----tmpParams4: " + name + " -->" + (name == kTokenField ? Masked(value) : value) + " \n");
    }
    rq.XAmznMarketplaceToken = form.Get(kTokenField);
    Print("XAmznMarketplaceToken->" + Masked(rq.XAmznMarketplaceToken) + "\n");

    const service::customer::LandingOutcome out =
        service::customer::SignUpService().ResolveCustomer(rq.XAmznMarketplaceToken);
    if (!out.ok()) {
        common::response::FailWithDetailed(ordered_json(out.error), "失败", c);
        return;
    }
    nlohmann::json data{{"title", out.customer_identifier}};
    if (out.registered) {
        // The login page leads to the cluster's console; without an address it tells where to find it instead.
        const std::string& url = global::Config()->mgr_server.console_url;
        data["consoleUrl"] = url.empty() ? nlohmann::json(nullptr) : nlohmann::json(url);
        c.HTML(200, "login.tmpl", data);
    } else {
        c.HTML(200, "register.tmpl", data);
    }
}

void BaseApi::RqIndex(http::Context& c) { c.HTML(200, "index.tmpl", nlohmann::json{{"title", ""}}); }

void BaseApi::SendCodeEmail(http::Context& c) {
    model::system::request::SendEmail rq;
    if (std::string err = common::request::BindRecord(c, rq); !err.empty()) {
        common::response::FailWithMessage(err, c);
        return;
    }
    Answer(service::customer::SignUpService().SendCodeEmail(rq.Email), c);
}

void BaseApi::RegisterPgUser(http::Context& c) {
    model::system::request::PgRegistRq rq;
    if (std::string err = common::request::BindRecord(c, rq); !err.empty()) {
        common::response::FailWithMessage(err, c);
        return;
    }
    // Only a main tenant signs itself up; adding a sub-account acts on a tenant's database and needs the key.
    if (model::system::request::DecimalOrZero(rq.MainUser) != 1 && !middleware::RequireServiceKey(c)) return;
    Answer(service::customer::SignUpService().RegisterPgUser(rq), c);
}

}  // namespace v1::system
