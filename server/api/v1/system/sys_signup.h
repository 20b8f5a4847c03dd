#pragma once
// SignupApi: the customer's own sign-up path, all public: the marketplace landing (POST /), the index and landing
// pages (GET /, /?l=<landing id>), the icon, the verification code and the registration.
#include "api/v1/answers.h"
#include "service/customer/signup_service.h"

namespace http {
class Context;
}
namespace runtime {
class Facilities;
}

namespace v1::system {

class SignupApi {
public:
    SignupApi(const runtime::Facilities& env, service::customer::SignUpService& signup) : env_(env), answers_(env), signup_(signup) {}

    void ResolveCustomer(http::Context& c);  // POST /
    void RqIndex(http::Context& c);          // GET /, GET /?l=<landing id>
    void Favicon(http::Context& c);          // GET /favicon.svg, /favicon.ico
    void SendCodeEmail(http::Context& c);    // POST /base/send-code-email
    void RegisterPgUser(http::Context& c);   // POST /base/register-pg-user

private:
    void ShowLanding(http::Context& c, const service::customer::Landing& landing);

    const runtime::Facilities& env_;
    Answers answers_;
    service::customer::SignUpService& signup_;
};

}  // namespace v1::system
