#include "api/v1/system/console_failure.h"

#include <string>

#include "global/global.h"
#include "model/common/response/response.h"
#include "platform/log/logger.h"
#include "utils/result.h"

namespace v1::system {

void FailLogged(const utils::Error& error, std::string_view log_key, std::string_view answer_key, http::Context& c) {
    const std::string& text = error.text.empty() ? error.message : error.text;
    if (error.cause.empty())
        global::Log().Error(global::Translate(log_key), {{"error", text}});
    else
        global::Log().Error(global::Translate(log_key), {{"error", text}, {"cause", error.cause}});
    common::response::FailWithMessage(global::Translate(answer_key), c);
}

}  // namespace v1::system
