/*
 * Builds the HTML bodies of the sign-up mails and hands a finished mail to DirectMail. The body
 * builders escape the values they insert, while the sending function passes subject and body on
 * unchanged, so its caller must bring HTML that is already escaped. Account settings and timeouts
 * are taken from the given configuration on each send.
 */
#include "service/customer/signup_mail.h"

#include <cstdio>

#include "config/server.h"
#include "platform/log/stdout_writer.h"
#include "platform/aliyun/directmail.h"
#include "utils/outbound.h"

namespace service::customer {
namespace {

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input keeps the '&' of an added entity from being escaped again: "a<b&c"
    // becomes "a&lt;b&amp;c".
    for (char ch : text) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(ch);
        }
    }
    return out;
}

}  // namespace

std::string CodeMailBody(std::string_view code) { return "<h1>注册验证码：" + HtmlEscape(code) + "</h1>"; }

std::string RegisteredMailBody(std::string_view console_url, std::string_view username, std::string_view password,
                               std::string_view pg_dsn) {
    // Escaped once for both uses below; inside href, a raw '"' would end the attribute early.
    const std::string url = HtmlEscape(console_url);
    std::string body = "<div>";
    body += "<h3>您已经成功注册了Tarnwick  </h3>";
    body += "<h3>以下信息请您妥善保管</h3>";
    body += "<p>Ostrel 登入地址：<a href=\"" + url + "\">" + url + "</a></p>";
    body += "<p>用户名:" + HtmlEscape(username) + "</p>";
    body += "<p>密码:" + HtmlEscape(password) + "</p>";
    body += "<p>Pg Dsn:" + HtmlEscape(pg_dsn) + "</p>";
    body += "</div>";
    return body;
}

utils::Result<void> AliyunEmailSendRegistCoe(const config::Server& cfg_in, std::string_view subject,
                                             std::string_view html_body, std::string_view to) {
    const config::Server* cfg = &cfg_in;
    aliyun::DirectMailSettings settings;
    settings.base_address = cfg->aliyun_email.region;
    settings.access_key_id = cfg->aliyun_email.secret_id;
    settings.access_key_secret = cfg->aliyun_email.secret_key;
    settings.account_name = cfg->aliyun_email.send_address;
    aliyun::MailMessage message;
    message.to_address = std::string(to);
    message.subject = std::string(subject);
    message.html_body = std::string(html_body);
    const utils::OutboundLimits limits = utils::Outbound(cfg_in);
    aliyun::SendOptions options;
    options.connect_timeout = limits.connect_timeout;
    options.timeout = limits.timeout;
    const aliyun::SendOutcome out = aliyun::SendSingleMail(settings, message, options);
    if (out.ok) return {};
    if (out.http_status == 0) logging::StdoutLine(out.error);
    // The text stays empty and the detail goes into the message, which SendCodeEmail wraps in its
    // own words. With no error text, a status of 403 gives "403".
    return utils::Refusal(utils::ErrorKind::kUnavailable, {}, out.error.empty() ? std::to_string(out.http_status) : out.error);
}

}  // namespace service::customer
