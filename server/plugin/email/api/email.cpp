#include "plugin/email/api/email.h"

#include "global/global.h"
#include "model/common/request/bind_record.h"
#include "model/common/response/response.h"
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "plugin/email/model/response/email.h"
#include "plugin/email/service/email.h"

namespace plugin::email::api {
namespace {

void Answer(const ::utils::Result<void>& sent, http::Context& c) {
    if (!sent) {
        const ::utils::Error& e = sent.error();
        ::global::Log().Error("发送失败!", {{"error", e.text.empty() ? e.message : e.text}});
        return ::common::response::FailWithMessage("发送失败", c);
    }
    ::common::response::OkWithMessage("发送成功", c);
}

}  // namespace

void EmailApi::EmailTest(http::Context& c) { Answer(service::EmailService().EmailTest(), c); }

void EmailApi::SendEmail(http::Context& c) {
    model::response::Email email;
    if (auto bound = ::common::request::BindRecord(c, email); !bound)
        return ::common::response::FailWithMessage(bound.error().message, c);
    Answer(service::EmailService().SendEmail(email), c);
}

}  // namespace plugin::email::api
