#pragma once
// Requests to Huawei OBS: where an object lives, and the OBS header signature (HMAC-SHA1 over the verb,
// Content-MD5, Content-Type, Date, the x-obs- headers and the resource). An endpoint given as an IP address is
// addressed path-style, and OBS then takes the S3-compatible form of the same signature ("AWS", x-amz- headers).
// Pure functions of their inputs; safe from any thread.
//
//   auto ep = objstore::obs::ParseEndpoint("obs.cn-north-4.myhuaweicloud.com");   // https unless a scheme says so
//   std::string url = objstore::obs::ObjectUrl(*ep, "bucket", "a b.txt");
//   std::string auth = objstore::obs::Authorization(ak, sk, ep->Style(), {"PUT", "bucket", "a b.txt", {}, headers});
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace objstore::obs {

using Header = std::pair<std::string, std::string>;  // name (any case), value

// The signature's names: "OBS" with x-obs- headers, or the S3-compatible "AWS" with x-amz- headers.
struct Style {
    std::string_view auth_prefix;    // "OBS"
    std::string_view header_prefix;  // "x-obs-"
    std::string_view meta_prefix;    // "x-obs-meta-"
};
inline constexpr Style kObsStyle{"OBS", "x-obs-", "x-obs-meta-"};
inline constexpr Style kS3Style{"AWS", "x-amz-", "x-amz-meta-"};

struct Endpoint {
    bool https = true;
    std::string host;         // host name or IPv4 address, without the port
    int port = 0;             // 0: the scheme's own
    bool path_style = false;  // an IPv4 address: the bucket goes into the path

    const Style& style() const { return path_style ? kS3Style : kObsStyle; }
    std::string Authority() const { return port ? host + ":" + std::to_string(port) : host; }
};

// "obs.cn-north-4.myhuaweicloud.com", "https://obs.cn-north-4.myhuaweicloud.com" or "http://127.0.0.1:9000"; a
// trailing path is ignored. nullopt (with the reason in *why) when no host is left, the port is not a number or
// the scheme is not http(s).
std::optional<Endpoint> ParseEndpoint(std::string_view endpoint, std::string* why = nullptr);

// Percent-encodes every byte but letters, digits, "-_.~" and '/'.
std::string EncodePath(std::string_view text);

// The Host header value: "bucket.host[:port]", or "host[:port]" path-style.
std::string HostFor(const Endpoint& endpoint, std::string_view bucket);

// The object's address: https://bucket.host/key, or https://host/bucket/key path-style; the key encoded.
std::string ObjectUrl(const Endpoint& endpoint, std::string_view bucket, std::string_view key);

struct Request {
    std::string method;  // "PUT", "DELETE", ...
    std::string bucket;
    std::string key;  // the object name, not encoded
    // The query's parameters, not encoded ("acl" with an empty value, "versionId"=...). Only those that name a
    // sub-resource are signed.
    std::vector<std::pair<std::string, std::string>> query;
    std::vector<Header> headers;  // Content-MD5, Content-Type, Date, x-obs-*: as sent
};

// "/bucket/encoded-key?acl&versionId=1": the resource as it is signed.
std::string CanonicalResource(const Request& request);

std::string StringToSign(const Style& style, const Request& request);

// "OBS <ak>:<base64 HMAC-SHA1 of the string to sign>" ("AWS ..." in the S3-compatible style).
std::string Authorization(std::string_view access_key, std::string_view secret_key, const Style& style,
                          const Request& request);

// "status 403, code SignatureDoesNotMatch, message: ..., request id ...": an error answer of the service in words
// (its XML error body when there is one).
std::string ErrorText(long status, std::string_view body);

}  // namespace objstore::obs
