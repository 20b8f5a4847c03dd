// Handlers of the customer's own sign-up path: the marketplace landing, the index page, the verification code and
// the registration. All public.
#include "api/v1/system/base_api.h"

#include <string>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "global/global.h"
#include "middleware/service_key.h"
#include "model/common/request/bind_record.h"
#include "model/common/response/response.h"
#include "model/system/request/sys_signup.h"
#include "platform/http/context.h"
#include "platform/log/stdout_writer.h"
#include "platform/binding/json.h"
#include "service/customer/signup_service.h"

namespace v1::system {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view kTokenField = "x-amzn-marketplace-token";

constexpr int kDone = 200;
constexpr int kEmailTaken = 505;    // the code request's answer to a taken address
constexpr int kStepFailed = 501;    // a registration step failed: its words as data, the failure's text as msg

void Done(http::Context& c) { common::response::Result(kDone, ordered_json("成功"), "成功", c); }

// The registration token is a one-time credential: it is never printed, only whether one came.
std::string Masked(const std::string& secret) { return secret.empty() ? "" : "******"; }


}  // namespace

void BaseApi::ResolveCustomer(http::Context& c) {
    // The marketplace posts a form; a client may also send JSON. Either way only the form field counts below.
    model::system::request::XAmznMarketplaceRq rq;
    if (c.ContentType() == "application/json") {
        if (auto bound = common::request::BindRecord(c, rq); !bound)
            logging::StdoutLine(logging::Printable(bound.error().message));
    } else if (const std::string& err = c.FormError(); !err.empty()) {
        logging::StdoutLine(logging::Printable(err));
    }
    const http::Values& form = c.PostFormValues();
    // The first value of each name is echoed (the form holds at most max-form-fields of them).
    std::unordered_set<std::string_view> seen;
    for (const auto& [name, value] : form) {
        if (!seen.insert(name).second) continue;
        logging::Stdout("-----tmpParams4: " + logging::Printable(name) + " -->" +
                        (name == kTokenField ? Masked(value) : logging::Printable(value)) + " \n");
    }
    rq.XAmznMarketplaceToken = form.Get(kTokenField);
    logging::StdoutLine("XAmznMarketplaceToken->" + Masked(rq.XAmznMarketplaceToken));

    const auto out = service::customer::SignUpService().ResolveCustomer(rq.XAmznMarketplaceToken);
    if (!out) {
        common::response::FailWithDetailed(ordered_json(out.error().message), "失败", c);
        return;
    }
    nlohmann::json data{{"title", out->customer_identifier}};
    if (out->registered) {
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
    if (auto bound = common::request::BindRecord(c, rq); !bound) return common::response::FailWithError(bound.error(), c);
    const auto sent = service::customer::SignUpService().SendCodeEmail(rq.Email);
    if (sent) return Done(c);
    const utils::Error& e = sent.error();
    if (e.kind == utils::ErrorKind::kConflict) return common::response::Result(kEmailTaken, ordered_json(e.text), e.message, c);
    // The mail could not be sent: the provider's text as data.
    common::response::Result(common::response::kError, ordered_json(e.message), e.text, c);
}

void BaseApi::RegisterPgUser(http::Context& c) {
    model::system::request::PgRegistRq rq;
    if (auto bound = common::request::BindRecord(c, rq); !bound) return common::response::FailWithError(bound.error(), c);
    // Only a main tenant signs itself up; adding a sub-account acts on a tenant's database and needs the key.
    if (model::system::request::DecimalOrZero(rq.MainUser) != 1 && !middleware::RequireServiceKey(c)) return;
    const auto registered = service::customer::SignUpService().RegisterPgUser(rq);
    if (registered) return Done(c);
    const utils::Error& e = registered.error();
    if (e.kind == utils::ErrorKind::kRefused) return common::response::FailWithError(e, c);
    common::response::Result(kStepFailed, ordered_json(e.text), e.message, c);
}

}  // namespace v1::system
