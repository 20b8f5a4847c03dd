#pragma once
// Handlers of the mail plug-in.
#include <utility>

#include "plugin/email/service/email.h"

namespace http {
class Context;
}
namespace runtime {
class Facilities;
}

namespace plugin::email::api {

class EmailApi {
public:
    // The handlers own their service: the routes keep the handlers alive, whoever built them.
    EmailApi(const runtime::Facilities& env, service::EmailService mail) : env_(env), mail_(std::move(mail)) {}

    // POST /email/emailTest: sends the test message to the configured recipient.
    void EmailTest(http::Context& c);
    // POST /email/sendEmail: sends the message of the JSON body {to, subject, body}.
    void SendEmail(http::Context& c);

private:
    void Answer(const ::utils::Result<void>& sent, http::Context& c) const;

    const runtime::Facilities& env_;
    const service::EmailService mail_;
};

}  // namespace plugin::email::api
