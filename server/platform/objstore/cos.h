#pragma once
// Tencent COS request building: the bucket's virtual-hosted address, object paths on the wire, the request
// signature (q-sign-algorithm=sha1 ... q-signature) and the service's XML error. Pure functions of their inputs;
// safe from any thread.
//
//   objstore::CosSigning s{"PUT", "/dir/a b.png", {}, {{"Host", host}, {"Content-Length", "5"}}, start, end};
//   std::string authorization = objstore::CosAuthorization(secret_id, secret_key, s);
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace objstore {

using CosPair = std::pair<std::string, std::string>;  // name, value

// "<bucket>.cos.<region>.myqcloud.com"
std::string CosHost(std::string_view bucket, std::string_view region);

// The object name as a URL path: "/" followed by the name with every byte but A-Z a-z 0-9 - _ . ~ and '/'
// percent-encoded.
std::string CosObjectPath(std::string_view object);

struct CosSigning {
    std::string method;               // any case; signed in lower case
    std::string pathname;             // "/" + the object name, not encoded
    std::vector<CosPair> query;       // every query parameter is signed
    std::vector<CosPair> headers;     // only the headers the service signs are kept (Host, Content-*, x-cos-*...)
    std::int64_t start = 0, end = 0;  // validity of the signature, Unix seconds
};

// The Authorization header value.
std::string CosAuthorization(std::string_view secret_id, std::string_view secret_key, const CosSigning& signing);

// Code and Message of the service's XML error body; empty when the body carries none.
struct CosError {
    std::string code, message;
};
CosError ParseCosError(std::string_view xml);

// "<status> <Code>: <Message>" from a failed answer, or "<status> <body>" when the body is no error document.
std::string CosErrorText(long status, std::string_view body);

}  // namespace objstore
