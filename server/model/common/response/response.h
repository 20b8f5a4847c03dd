#pragma once
// The answer envelope {code, data, msg} and its writers. Every writer answers HTTP 200 with
// "application/json; charset=utf-8"; the outcome is in `code`. Writers do not stop the chain: a handler returns
// after calling one.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace http {
class Context;
}

namespace common::response {

inline constexpr int kSuccess = 0;
inline constexpr int kError = 7;

// The compact body {"code":..,"data":..,"msg":..} with <, >, & escaped.
std::string Body(int code, const nlohmann::ordered_json& data, std::string_view msg);

// Writes the envelope with any code (the tenant endpoints use their own codes).
void Result(int code, const nlohmann::ordered_json& data, std::string_view msg, http::Context& c);

// data {}, msg "操作成功".
void Ok(http::Context& c);
// data {}.
void OkWithMessage(std::string_view message, http::Context& c);
// msg "查询成功"; `nullptr` gives data null.
void OkWithData(const nlohmann::ordered_json& data, http::Context& c);
void OkWithData(std::nullptr_t, http::Context& c);
void OkWithDetailed(const nlohmann::ordered_json& data, std::string_view message, http::Context& c);
void OkWithDetailed(std::nullptr_t, std::string_view message, http::Context& c);
// code 7, data {}.
void FailWithMessage(std::string_view message, http::Context& c);
void FailWithDetailed(const nlohmann::ordered_json& data, std::string_view message, http::Context& c);
void FailWithDetailed(std::nullptr_t, std::string_view message, http::Context& c);


}  // namespace common::response
