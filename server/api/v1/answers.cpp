/*
 * Turns a handler's outcome into its HTTP answer and writes at most one log line for a failure.
 * Message keys go through env_->Translate and the result through the common::response functions;
 * Coded, CodedFailure and the failures answered in their own words send their text untranslated.
 * Failures given a log key are logged before the answer is sent, mostly through LogFailure, while
 * those without one log only a cause. The object holds just a pointer to the facilities, which
 * must outlive it.
 */
#include "api/v1/answers.h"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "model/common/response/page_result.h"
#include "model/common/response/response.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "utils/result.h"

namespace v1 {

namespace {

// Fixed words first, else the failure's own text; empty when it has neither. The reference points
// into `e`, so it is valid only as long as the error is.
const std::string& TextOf(const utils::Error& e) { return e.text.empty() ? e.message : e.text; }

// Writes nothing when there is no cause, so an ordinary refusal leaves no log line.
void LogCause(const runtime::Facilities& env, const utils::Error& error) {
    if (!error.cause.empty()) env.Log().Error(TextOf(error), {{"cause", error.cause}});
}

}  // namespace

void Answers::Ok(http::Context& c, std::string_view message_key) const {
    common::response::OkWithMessage(env_->Translate(message_key), c);
}

void Answers::Data(http::Context& c, const nlohmann::ordered_json& data, std::string_view message_key) const {
    common::response::OkWithDetailed(data, env_->Translate(message_key), c);
}

void Answers::Page(http::Context& c, nlohmann::ordered_json list, std::int64_t total, int page, int page_size,
                   std::string_view message_key) const {
    common::response::PageResult result;
    result.list = std::move(list);
    result.total = total;
    result.page = page;
    result.page_size = page_size;
    common::response::OkWithDetailed(nlohmann::ordered_json(result), env_->Translate(message_key), c);
}

void Answers::Failure(http::Context& c, const utils::Error& error, std::string_view log_key,
                      std::string_view answer_key, Shown shown) const {
    const std::string& text = TextOf(error);
    // `text` is empty only when the error has neither kind of words. LogFailure would then log an
    // empty `error` field, so the cause is put there as well.
    if (shown == Shown::kText && text.empty() && !error.cause.empty()) {
        env_->Log().Error(env_->Translate(log_key), {{"error", error.cause}, {"cause", error.cause}});
    } else {
        LogFailure(error, Logged::kText, log_key);
    }
    std::string answer = env_->Translate(answer_key);
    // Tests error.text and not `text`: a refusal that has only its own message shows just the
    // translated answer. With the answer "Delete failed" and the fixed words "in use" the client
    // gets "Delete failed in use".
    if (shown == Shown::kRefusal && error.kind == utils::ErrorKind::kRefused && !error.text.empty())
        answer += " " + error.text;
    if (shown == Shown::kText && !text.empty()) answer += " " + text;
    common::response::FailWithMessage(answer, c);
}

void Answers::Failure(http::Context& c, const utils::Error& error, std::string_view log_key,
                      std::string_view answer_key, const nlohmann::ordered_json& data) const {
    // With `data` ahead of the error this picks the overload that takes a Logged value, so the
    // call does not come back here.
    Failure(c, data, error, Logged::kText, log_key, answer_key);
}

void Answers::Failure(http::Context& c, const utils::Error& error) const {
    LogCause(*env_, error);
    common::response::FailWithMessage(TextOf(error), c);
}

void Answers::FailureInItsWords(http::Context& c, const utils::Error& error, std::string_view log_key) const {
    LogFailure(error, Logged::kText, log_key);
    common::response::FailWithMessage(TextOf(error), c);
}

void Answers::Coded(http::Context& c, int code, const nlohmann::ordered_json& data, std::string_view message) const {
    common::response::Result(code, data, message, c);
}

void Answers::CodedFailure(http::Context& c, int code, const utils::Error& error) const {
    LogCause(*env_, error);
    // The fixed words become a JSON string, so an error without them answers with "" as data and
    // not with null or {}.
    common::response::Result(code, nlohmann::ordered_json(error.text), error.message, c);
}

void Answers::Refusal(http::Context& c, std::string_view message_key) const {
    common::response::FailWithMessage(env_->Translate(message_key), c);
}

void Answers::Refusal(http::Context& c, const nlohmann::ordered_json& data, std::string_view message_key) const {
    common::response::FailWithDetailed(data, env_->Translate(message_key), c);
}

void Answers::Failure(http::Context& c, const utils::Error& error, Logged logged, std::string_view log_key,
                      std::string_view answer_key) const {
    LogFailure(error, logged, log_key);
    common::response::FailWithMessage(env_->Translate(answer_key), c);
}

void Answers::Failure(http::Context& c, const nlohmann::ordered_json& data, const utils::Error& error, Logged logged,
                      std::string_view log_key, std::string_view answer_key) const {
    LogFailure(error, logged, log_key);
    common::response::FailWithDetailed(data, env_->Translate(answer_key), c);
}

// Builds the `error` field as `logged` asks and writes one line at error level under the
// translated key.
void Answers::LogFailure(const utils::Error& error, Logged logged, std::string_view log_key) const {
    std::string text;
    switch (logged) {
        case Logged::kText:
            text = TextOf(error);
            break;
        case Logged::kTextAndMessage:
            text = error.text;
            // "refused" and "timeout" give "refused: timeout"; with no fixed words it is "timeout"
            // alone, without the colon.
            if (!error.message.empty()) text += text.empty() ? error.message : ": " + error.message;
            break;
        case Logged::kMessage:
            // Reverses TextOf's preference, taking the failure's own text first, and returns here
            // so that the cause is not logged below.
            env_->Log().Error(env_->Translate(log_key),
                              {{"error", error.message.empty() ? error.text : error.message}});
            return;
    }
    if (error.cause.empty())
        env_->Log().Error(env_->Translate(log_key), {{"error", text}});
    else
        env_->Log().Error(env_->Translate(log_key), {{"error", text}, {"cause", error.cause}});
}

}  // namespace v1
