#pragma once
// Requests to Aliyun OSS: where an object lives, and the OSS header signature (HMAC-SHA1 over the verb,
// Content-MD5, Content-Type, the date, the x-oss- headers and the resource). Pure functions of their inputs; safe
// from any thread.
//
//   auto ep = objstore::aliyun::ParseEndpoint("oss-cn-hangzhou.aliyuncs.com");   // https unless a scheme says so
//   std::string url = objstore::aliyun::ObjectUrl(*ep, "bucket", "a b/c.txt");
//   std::string auth = objstore::aliyun::Authorization(id, secret, {"PUT", "bucket", "a b/c.txt", {}, headers});
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace objstore::aliyun {

using Header = std::pair<std::string, std::string>;  // name (any case), value

struct Endpoint {
    bool https = true;
    std::string host;  // host name or IP address, with ":port" when one was given
    bool ip = false;   // an IP address: the bucket goes into the path instead of the host name
};

// "oss-cn-hangzhou.aliyuncs.com", "https://oss-cn-hangzhou.aliyuncs.com" or "http://127.0.0.1:9000"; a trailing
// path is ignored. nullopt (with the reason in *why) when no host is left or the scheme is not http(s).
std::optional<Endpoint> ParseEndpoint(std::string_view endpoint, std::string* why = nullptr);

// Bucket names the client accepts: 3 to 63 of lower-case letters, digits, '-' and '_', neither starting nor
// ending with '-'.
bool ValidBucketName(std::string_view bucket);

// The object name as a URL path: every byte percent-encoded but letters, digits, "-_.!~*'()" and '/'.
std::string EncodeObjectName(std::string_view key);

// The object's address: https://bucket.host/key, or https://host/bucket/key for an IP endpoint.
std::string ObjectUrl(const Endpoint& endpoint, std::string_view bucket, std::string_view key);

struct Request {
    std::string method;                                             // "PUT", "DELETE", ...
    std::string bucket;                                             // empty for the service itself
    std::string key;                                                // the object name, not encoded; empty for a bucket
    std::vector<std::pair<std::string, std::string>> subresources;  // "acl", "uploadId"=...: signed, sorted by name
    std::vector<Header> headers;  // Content-MD5, Content-Type, Date or x-oss-date, x-oss-*: as sent
};

// "/bucket/key?acl&uploadId=1": the resource as it is signed.
std::string CanonicalResource(const Request& request);

// The string to sign. The date line is x-oss-date when the request carries one, else Date.
std::string StringToSign(const Request& request);

// "OSS <id>:<base64 HMAC-SHA1 of the string to sign>".
std::string Authorization(std::string_view access_key_id, std::string_view access_key_secret, const Request& request);

// "status 403, code SignatureDoesNotMatch, message: ..., request id ...": an error answer of the service in words
// (its XML error body when there is one).
std::string ErrorText(long status, std::string_view body);

}  // namespace objstore::aliyun
