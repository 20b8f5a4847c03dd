#pragma once
// Aliyun DirectMail's single-send action as a signed HTTP GET in the provider's query-string signature scheme
// (signature version 1.0, HMAC-SHA1). Stateless; safe to call from any thread.
#include <chrono>
#include <map>
#include <string>
#include <string_view>

namespace aliyun {

// Percent-encodes every UTF-8 byte but A-Z a-z 0-9 - _ . ~ with upper-case hex digits; a space becomes "%20".
std::string SpecialUrlEncode(std::string_view text);

// Names in ascending byte order, each "encoded name=encoded value", joined with '&'.
std::string SortQueryString(const std::map<std::string, std::string>& params);

// Base64 (standard alphabet, padded) of HMAC-SHA1 of `text` under `key`.
std::string SignString(std::string_view text, std::string_view key);

// The percent-encoded signature of a canonical query: HMAC-SHA1 under "<secret>&" of
// "<method>&%2F&<encoded canonical query>". An empty method means "GET".
std::string ComputeSignature(std::string_view canonical_query, std::string_view secret, std::string_view method);

// "<base address>/?Signature=<signature>&<canonical query>".
std::string ComposeUrl(const std::map<std::string, std::string>& params, std::string_view secret,
                       std::string_view base_address);

// A fresh random version-4 UUID, 36 lower-case characters with hyphens.
std::string NewSignatureNonce();

// UTC time as "2006-01-02T15:04:05+0000".
std::string FormatTimestamp(std::chrono::system_clock::time_point time);

struct DirectMailSettings {
    std::string base_address;  // scheme and host of the endpoint, no trailing slash
    std::string access_key_id;
    std::string access_key_secret;  // secret
    std::string account_name;       // the sending address
};

struct MailMessage {
    std::string to_address;
    std::string subject;
    std::string html_body;
};

// The 17 parameters of one SingleSendMail call, Signature not included.
std::map<std::string, std::string> SingleSendMailParameters(const DirectMailSettings& settings,
                                                            const MailMessage& message, std::string_view nonce,
                                                            std::string_view timestamp);

struct SendOptions {
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds timeout{30000};
};

struct SendOutcome {
    bool ok = false;       // the provider answered HTTP 200
    long http_status = 0;  // 0 when no answer arrived
    // Empty on success; the status code in decimal for any other answer ("403"); the transport error otherwise.
    // Never carries the secret or the signed address.
    std::string error;
    // The provider's answer, for the caller to log if it wishes; empty when it was longer than 64 KiB (then the
    // status alone decides).
    std::string response_body;
};

// Sends one mail with a fresh nonce and timestamp. Nothing is retried.
SendOutcome SendSingleMail(const DirectMailSettings& settings, const MailMessage& message,
                           const SendOptions& options = {});

}  // namespace aliyun
