#pragma once
// Handlers of the mail plug-in.
namespace http {
class Context;
}

namespace plugin::email::api {

class EmailApi {
public:
    // POST /email/emailTest: sends the test message to the configured recipient.
    static void EmailTest(http::Context& c);
    // POST /email/sendEmail: sends the message of the JSON body {to, subject, body}.
    static void SendEmail(http::Context& c);
};

}  // namespace plugin::email::api
