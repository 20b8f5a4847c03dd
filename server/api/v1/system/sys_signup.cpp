// Handlers of the customer's own sign-up path: the marketplace landing, the index page, the verification code and
// the registration. All public.
#include "api/v1/system/sys_signup.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>

#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "middleware/service_key.h"
#include "model/common/request/bind_record.h"
#include "model/common/response/response.h"
#include "model/system/request/sys_signup.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "platform/log/stdout_writer.h"
#include "service/customer/signup_service.h"

namespace v1::system {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view kTokenField = "x-amzn-marketplace-token";

constexpr int kDone = 200;
constexpr int kEmailTaken = 505;  // the code request's answer to a taken address
constexpr int kStepFailed = 501;  // a registration step failed: its words as data, the failure's text as msg

// Browsers ask for pages; other clients (scripts, the marketplace's checks) keep the JSON answers.
bool WantsPage(const http::Context& c) { return c.Header("Accept").find("text/html") != std::string::npos; }

// The page of a landing: the register page for a new customer, the login page for a known one. The cluster's
// address lets the success view show the connection string the registration mail carries.
}  // namespace

void SignupApi::ShowLanding(http::Context& c, const service::customer::Landing& landing) {
    nlohmann::json data{{"title", landing.customer_identifier}};
    const auto cfg = env_.Config();
    if (landing.registered) {
        // The login page leads to the cluster's console; without an address it tells where to find it instead.
        const std::string& url = cfg->mgr_server.console_url;
        data["consoleUrl"] = url.empty() ? nlohmann::json(nullptr) : nlohmann::json(url);
        c.HTML(200, "login.tmpl", data);
    } else {
        data["host"] = cfg->mgr_server.mgr_ip;
        data["port"] = cfg->mgr_server.mgr_port;
        c.HTML(200, "register.tmpl", data);
    }
}

namespace {

// Our own mark: a rounded square with a "T", drawn by hand.
constexpr std::string_view kFavicon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 32 32\">"
    "<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">"
    "<stop offset=\"0\" stop-color=\"#1f6feb\"/><stop offset=\"1\" stop-color=\"#7c4dff\"/></linearGradient></defs>"
    "<rect width=\"32\" height=\"32\" rx=\"8\" fill=\"url(#g)\"/>"
    "<path d=\"M9 9h14v4h-5v11h-4V13H9z\" fill=\"#fff\"/></svg>";

void Done(const Answers& answers, http::Context& c) { answers.Coded(c, kDone, ordered_json("成功"), "成功"); }

// The registration token is a one-time credential: it is never printed, only whether one came.
std::string Masked(const std::string& secret) { return secret.empty() ? "" : "******"; }

}  // namespace

void SignupApi::ResolveCustomer(http::Context& c) {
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

    const auto out = signup_.ResolveCustomer(rq.XAmznMarketplaceToken);
    if (!out) {
        if (WantsPage(c)) {
            c.HTML(400, "landing-failed.tmpl", nlohmann::json{{"detail", out.error().message}});
            return;
        }
        common::response::FailWithDetailed(ordered_json(out.error().message), "失败", c);
        return;
    }
    if (WantsPage(c)) {
        // POST, redirect, GET: reloading the page shows the landing again without posting the token again.
        c.Redirect(303, "/?l=" + signup_.KeepLanding(*out));
        return;
    }
    ShowLanding(c, *out);
}

void SignupApi::RqIndex(http::Context& c) {
    if (auto id = c.GetQuery("l")) {
        if (auto landing = signup_.FindLanding(*id)) return ShowLanding(c, *landing);
        c.HTML(404, "landing-failed.tmpl", nlohmann::json{{"expired", true}});
        return;
    }
    c.HTML(200, "index.tmpl", nlohmann::json{{"title", ""}});
}

void SignupApi::Favicon(http::Context& c) {
    c.SetHeader("Cache-Control", "public, max-age=86400");
    c.Data(200, "image/svg+xml", std::string(kFavicon));
}

void SignupApi::SendCodeEmail(http::Context& c) {
    model::system::request::SendEmail rq;
    if (auto bound = common::request::BindRecord(c, rq); !bound)
        return answers_.Failure(c, bound.error());
    const auto sent = signup_.SendCodeEmail(rq.Email);
    if (sent) return Done(answers_, c);
    const utils::Error& e = sent.error();
    if (e.kind == utils::ErrorKind::kInvalid || e.kind == utils::ErrorKind::kRefused)
        return answers_.Failure(c, e);
    if (e.kind == utils::ErrorKind::kConflict)
        return answers_.Coded(c, kEmailTaken, ordered_json(e.text), e.message);
    // The mail could not be sent: the provider's text as data.
    answers_.Coded(c, common::response::kError, ordered_json(e.message), e.text);
}

void SignupApi::RegisterPgUser(http::Context& c) {
    model::system::request::PgRegistRq rq;
    if (auto bound = common::request::BindRecord(c, rq); !bound)
        return answers_.Failure(c, bound.error());
    // main_user and pid are read once; the key check and the registration use the same numbers.
    const auto kind = service::customer::ReadRegistrationKind(rq);
    if (!kind) return answers_.Failure(c, kind.error());
    // Only a main tenant signs itself up; adding a sub-account acts on a tenant's database and needs the key.
    if (!kind->main() && !middleware::RequireServiceKey(env_, c)) return;
    const auto registered = signup_.RegisterPgUser(rq, *kind);
    if (registered) return Done(answers_, c);
    const utils::Error& e = registered.error();
    if (e.kind == utils::ErrorKind::kRefused) return answers_.Failure(c, e);
    answers_.Coded(c, kStepFailed, ordered_json(e.text), e.message);
}

}  // namespace v1::system
