#pragma once
// The two sign-up mails (verification code, registration notice) and their sending through DirectMail with the
// aliyun-email settings of the current configuration.
#include <string>
#include <string_view>

#include "utils/result.h"

namespace config {
struct Server;
}

namespace service::customer {

inline constexpr std::string_view kCodeMailSubject = "Tarnwick  注册验证码";
inline constexpr std::string_view kRegisteredMailSubject = "Tarnwick 注册成功通知";

// "<h1>注册验证码：<code></h1>"
std::string CodeMailBody(std::string_view code);

// The registration notice: the console login address, the user name, the password and the connection string.
// Values are HTML-escaped so that the mail shows them exactly as they are (a password may hold '<' or '&').
std::string RegisteredMailBody(std::string_view console_url, std::string_view username, std::string_view password,
                               std::string_view pg_dsn);

// Sends one mail; fails unless the provider answered 200, with the error text as `message`: the provider's status
// in decimal, or the transport error. Transport errors are also printed on standard output.
// Sends with the mail settings (aliyun-email) and outbound limits of `settings`.
utils::Result<void> AliyunEmailSendRegistCoe(const config::Server& settings, std::string_view subject,
                                             std::string_view html_body, std::string_view to);

}  // namespace service::customer
