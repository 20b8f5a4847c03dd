/*
 * Turns one mail into a signed GET request and its answer into a SendOutcome. SendSingleMail
 * collects the parameters with a new nonce and the current time, and ComposeUrl sorts and encodes
 * them into one canonical query. That same string is both signed and sent, so the signature
 * matches what the server receives. There is no shared state, and transport failures come back in
 * the outcome instead of being thrown.
 */
#include "platform/aliyun/directmail.h"

#include <openssl/rand.h>

#include <ctime>
#include <stdexcept>

#include "platform/crypto/digest.h"
#include "platform/net/http_client.h"
#include "platform/text/text.h"

namespace aliyun {
namespace {

// Upper bound on the answer body handed to net::Send, 65536 bytes.
constexpr size_t kMaxAnswerBytes = 64 * 1024;

}  // namespace

std::string SpecialUrlEncode(std::string_view text) { return text::PercentEncode(text); }

// For {b: "x y", a: "1"} the result is "a=1&b=x%20y"; an empty map gives an empty string.
std::string SortQueryString(const std::map<std::string, std::string>& params) {
    // std::map orders std::string keys byte-wise (char_traits compares as unsigned char).
    std::string out;
    for (const auto& [name, value] : params) {
        // Every pair adds at least '=', so a non-empty result reliably means that a pair came
        // before.
        if (!out.empty()) out += '&';
        out += SpecialUrlEncode(name);
        out += '=';
        out += SpecialUrlEncode(value);
    }
    return out;
}

// Both parameters are string views, so swapped arguments would compile; note that HmacSha1 takes
// the key first.
std::string SignString(std::string_view text, std::string_view key) {
    return crypto::Base64(crypto::HmacSha1(key, text));
}

// The query is encoded a second time here: "a=1&b=x%20y" is signed as
// "GET&%2F&a%3D1%26b%3Dx%2520y".
std::string ComputeSignature(std::string_view canonical_query, std::string_view secret, std::string_view method) {
    std::string string_to_sign = std::string(method.empty() ? "GET" : method) + "&" + SpecialUrlEncode("/") + "&" +
                                 SpecialUrlEncode(canonical_query);
    // Base64 may contain '+', '/' and '=', which have to be encoded before the signature can stand
    // in a query.
    return SpecialUrlEncode(SignString(string_to_sign, std::string(secret) + "&"));
}

std::string ComposeUrl(const std::map<std::string, std::string>& params, std::string_view secret,
                       std::string_view base_address) {
    std::string canonical = SortQueryString(params);
    // The signature is added outside the canonical query because it cannot cover itself.
    return std::string(base_address) + "/?Signature=" + ComputeSignature(canonical, secret, "GET") + "&" + canonical;
}

std::string NewSignatureNonce() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no random bytes for a nonce");
    // Keeps the low four bits and sets the high ones to 4, so 0xab becomes 0x4b; the next line
    // turns 0xff into 0xbf.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the groups 8-4-4-4-12.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kDigits[b[i] >> 4]);
        out.push_back(kDigits[b[i] & 15]);
    }
    return out;
}

std::string FormatTimestamp(std::chrono::system_clock::time_point time) {
    std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm tm{};
    // The conversion must be to UTC, since the format below writes the offset +0000 as fixed text.
    // Fractions of a second are dropped.
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+0000", &tm);
    return buf;
}

std::map<std::string, std::string> SingleSendMailParameters(const DirectMailSettings& settings,
                                                            const MailMessage& message, std::string_view nonce,
                                                            std::string_view timestamp) {
    // The order of the entries is free, as the map sorts them. The key id is a parameter, while
    // the secret is used only for signing.
    return {
        {"Action", "SingleSendMail"},
        {"AccountName", settings.account_name},
        {"AddressType", "0"},
        {"ReplyToAddress", "true"},
        {"ToAddress", message.to_address},
        {"Subject", message.subject},
        {"HtmlBody", message.html_body},
        {"TextBody", "TextBody"},
        {"FromAlias", "Tarnwick"},
        {"TagName", "Tarnwick"},
        {"Format", "json"},
        {"Version", "2015-11-23"},
        {"AccessKeyId", settings.access_key_id},
        {"SignatureMethod", "HMAC-SHA1"},
        {"SignatureVersion", "1.0"},
        {"SignatureNonce", std::string(nonce)},
        {"Timestamp", std::string(timestamp)},
    };
}

SendOutcome SendSingleMail(const DirectMailSettings& settings, const MailMessage& message, const SendOptions& options) {
    net::HttpRequest request;
    request.url = ComposeUrl(SingleSendMailParameters(settings, message, NewSignatureNonce(),
                                                      FormatTimestamp(std::chrono::system_clock::now())),
                             settings.access_key_secret, settings.base_address);
    net::HttpResult answer = net::Send(request, {kMaxAnswerBytes, options.connect_timeout, options.timeout});

    SendOutcome outcome;
    if (answer) {
        outcome.http_status = answer->status;
        outcome.response_body = std::move(answer->body);
    } else if (answer.error().kind == net::ErrorKind::BodyTooLarge && answer.error().status != 0) {
        // An oversized answer is not kept, but its status still tells whether the mail went out.
        outcome.http_status = answer.error().status;
    } else {
        outcome.error = "DirectMail request failed: " + answer.error().message;
        return outcome;
    }
    // Other 2xx codes count as failures too: a 204 gives ok = false and the error "204".
    outcome.ok = outcome.http_status == 200;
    if (!outcome.ok) outcome.error = std::to_string(outcome.http_status);
    return outcome;
}

}  // namespace aliyun
