/*
 * Builds the answer envelope as text and hands it to the request context with status 200. The Ok
 * and Fail functions only choose code, data and message; they all go through Result, which has
 * Body assemble the text.
 */
#include "model/common/response/response.h"

#include <nlohmann/json.hpp>

#include "platform/http/context.h"
#include "platform/json/writer.h"

namespace common::response {
namespace {

constexpr std::string_view kContentType = "application/json; charset=utf-8";

const nlohmann::ordered_json& EmptyObject() {
    static const nlohmann::ordered_json empty = nlohmann::ordered_json::object();
    return empty;
}

// A default-constructed JSON value is null, so Body writes it as "data":null.
const nlohmann::ordered_json& Null() {
    static const nlohmann::ordered_json null;
    return null;
}

}  // namespace

// Appending piece by piece fixes the key order: code 7, data {} and msg "x" give
// {"code":7,"data":{},"msg":"x"}.
std::string Body(int code, const nlohmann::ordered_json& data, std::string_view msg) {
    std::string out;
    // 64 bytes cover the 26 of fixed text and the code; longer data or escapes just make the
    // string grow.
    out.reserve(64 + msg.size());
    out.append("{\"code\":");
    jsonw::AppendInt(out, code);
    out.append(",\"data\":");
    jsonw::Append(out, data);
    out.append(",\"msg\":");
    jsonw::AppendString(out, msg);
    out.push_back('}');
    return out;
}

void Result(int code, const nlohmann::ordered_json& data, std::string_view msg, http::Context& c) {
    c.Data(200, kContentType, Body(code, data, msg));
}

void Ok(http::Context& c) { Result(kSuccess, EmptyObject(), "操作成功", c); }
void OkWithMessage(std::string_view message, http::Context& c) { Result(kSuccess, EmptyObject(), message, c); }
void OkWithData(const nlohmann::ordered_json& data, http::Context& c) { Result(kSuccess, data, "查询成功", c); }
// Lets callers that see only the forward declaration of the JSON type pass nullptr, as no
// conversion to it is needed.
void OkWithData(std::nullptr_t, http::Context& c) { Result(kSuccess, Null(), "查询成功", c); }
void OkWithDetailed(const nlohmann::ordered_json& data, std::string_view message, http::Context& c) {
    Result(kSuccess, data, message, c);
}
void OkWithDetailed(std::nullptr_t, std::string_view message, http::Context& c) {
    Result(kSuccess, Null(), message, c);
}
void FailWithMessage(std::string_view message, http::Context& c) { Result(kError, EmptyObject(), message, c); }
void FailWithDetailed(const nlohmann::ordered_json& data, std::string_view message, http::Context& c) {
    Result(kError, data, message, c);
}
void FailWithDetailed(std::nullptr_t, std::string_view message, http::Context& c) {
    Result(kError, Null(), message, c);
}

}  // namespace common::response
