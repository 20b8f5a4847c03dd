/*
 * Logs a failed console operation and then answers it, taking the log line and the answer from two
 * separate translation keys. Both public functions go through LogFailure first, so the cause is
 * kept in the log while the client sees less.
 */
#include "api/v1/system/console_failure.h"

#include <string>

#include "global/global.h"
#include "model/common/response/response.h"
#include "platform/log/logger.h"
#include "utils/result.h"

namespace v1::system {

namespace {

void LogFailure(const utils::Error& error, std::string_view log_key) {
    const std::string& text = error.text.empty() ? error.message : error.text;
    if (error.cause.empty())
        global::Log().Error(global::Translate(log_key), {{"error", text}});
    else
        global::Log().Error(global::Translate(log_key), {{"error", text}, {"cause", error.cause}});
}

}  // namespace

void FailLogged(const utils::Error& error, std::string_view log_key, std::string_view answer_key, http::Context& c) {
    LogFailure(error, log_key);
    common::response::FailWithMessage(global::Translate(answer_key), c);
}

void FailLoggedShowingRefusal(const utils::Error& error, std::string_view log_key, std::string_view answer_key,
                              http::Context& c) {
    LogFailure(error, log_key);
    std::string answer = global::Translate(answer_key);
    // An error of another kind, or a refusal with an empty text, leaves the translated answer as
    // it is, without a trailing space.
    if (error.kind == utils::ErrorKind::kRefused && !error.text.empty()) answer += " " + error.text;
    common::response::FailWithMessage(answer, c);
}

}  // namespace v1::system
