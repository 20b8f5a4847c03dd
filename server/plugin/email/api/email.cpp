/*
 * Answers the two mail requests: each handler runs an operation of the mail service and hands its
 * result to Answer, which writes the success or failure envelope.
 */
#include "plugin/email/api/email.h"

#include "model/common/request/bind_record.h"
#include "model/common/response/response.h"
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "plugin/email/model/response/email.h"
#include "plugin/email/service/email.h"
#include "runtime/facilities.h"

namespace plugin::email::api {

void EmailApi::Answer(const ::utils::Result<void>& sent, http::Context& c) const {
    // The plug-in sits beside the console's handlers, not above them: it answers through the envelope writers.
    if (!sent) {
        // The detail goes to the log only, from text or, when that is empty, from message; the
        // client gets the fixed failure text.
        const ::utils::Error& e = sent.error();
        env_.Log().Error("发送失败!", {{"error", e.text.empty() ? e.message : e.text}});
        return ::common::response::FailWithMessage("发送失败", c);
    }
    ::common::response::OkWithMessage("发送成功", c);
}

void EmailApi::EmailTest(http::Context& c) { Answer(mail_.EmailTest(), c); }

void EmailApi::SendEmail(http::Context& c) {
    model::response::Email email;
    if (auto bound = ::common::request::BindRecord(c, email); !bound)
        return ::common::response::FailWithMessage(bound.error().message, c);
    Answer(mail_.SendEmail(email), c);
}

}  // namespace plugin::email::api
