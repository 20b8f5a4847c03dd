#pragma once
// The one way from a handler's outcome to its answer. A handler ends with exactly one of these: success (with a
// translated message), a page of rows, or a failure — whose text and cause are logged once here under a translated
// key, while the answer carries only translated words (and a refusal's fixed words where the route shows them).
//
//   auto found = users_.Find(id);
//   if (!found) return answers_.Failure(c, found.error(), "sys_user.getFail", "sys_user.getFailErr");
//   answers_.Data(c, binding::ToJson(*found), "general.querySuccess");
//
// Message keys are translated in the request's language; a text that is no key of the catalogue is answered as
// it stands.
#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace http {
class Context;
}
namespace runtime {
class Facilities;
}
namespace utils {
struct Error;
}

namespace v1 {

// Which of a failure's own words the answer shows after the translated text.
enum class Shown {
    kNothing,   // the translated text only
    kRefusal,   // a domain refusal's (kind kRefused) fixed words; other failures show nothing more
    kText,      // the error's own words (fixed words, else its text) whatever its kind; a failure without words
                // (a failed look-up) shows the translated text alone and logs its cause as the error
};

// What a failure's log line holds in its field `error`.
enum class Logged {
    kText,            // the fixed words, else the failure's own text; `cause` when it has one
    kTextAndMessage,  // "<fixed words>: <own text>" (either alone when the other is empty); `cause` when it has one
    kMessage,         // the failure's own text, else its fixed words; no cause
};

class Answers {
public:
    explicit Answers(const runtime::Facilities& env) : env_(&env) {}

    // data {}.
    void Ok(http::Context& c, std::string_view message_key) const;
    void Data(http::Context& c, const nlohmann::ordered_json& data, std::string_view message_key) const;
    // data {list, total, page, pageSize}.
    void Page(http::Context& c, nlohmann::ordered_json list, std::int64_t total, int page, int page_size,
              std::string_view message_key) const;

    // Logs `error` at error level under the translated `log_key` (field `error`: its text; `cause` when it has
    // one) and answers code 7 with the translated `answer_key`.
    void Failure(http::Context& c, const utils::Error& error, std::string_view log_key, std::string_view answer_key,
                 Shown shown = Shown::kNothing) const;
    // The same with `data` in the answer in place of {} (a route whose failure keeps the shape of its data).
    void Failure(http::Context& c, const utils::Error& error, std::string_view log_key, std::string_view answer_key,
                 const nlohmann::ordered_json& data) const;
    // Code 7 with the error's fixed words, else its own text; its cause (only) is logged.
    void Failure(http::Context& c, const utils::Error& error) const;
    // Logs `error` as the first overload does and answers code 7 with its own words (fixed words, else its text).
    void FailureInItsWords(http::Context& c, const utils::Error& error, std::string_view log_key) const;

    // The routes that answer the cluster's management service keep codes of their own: `code` with `data` and
    // `message` as they stand (nothing translated).
    void Coded(http::Context& c, int code, const nlohmann::ordered_json& data, std::string_view message) const;
    // `code` with the error's fixed words as data and its text as the message; its cause (only) is logged.
    void CodedFailure(http::Context& c, int code, const utils::Error& error) const;
    // Code 7 with a translated text, nothing logged (input refused before any work).
    void Refusal(http::Context& c, std::string_view message_key) const;
    void Refusal(http::Context& c, const nlohmann::ordered_json& data, std::string_view message_key) const;

    // As Failure above, with the log line's `error` field chosen by `logged`; the second answers with `data`.
    void Failure(http::Context& c, const utils::Error& error, Logged logged, std::string_view log_key,
                 std::string_view answer_key) const;
    void Failure(http::Context& c, const nlohmann::ordered_json& data, const utils::Error& error, Logged logged,
                 std::string_view log_key, std::string_view answer_key) const;

    const runtime::Facilities& env() const { return *env_; }

private:
    void LogFailure(const utils::Error& error, Logged logged, std::string_view log_key) const;

    const runtime::Facilities* env_;
};

}  // namespace v1
