#pragma once
// Amazon S3 requests: where a bucket's requests go (path style or virtual-hosted), object keys on the wire, SigV4
// signing as S3 wants it (the path signed as sent), and the XML bodies of multipart uploads and error answers.
// Pure functions of their inputs; safe from any thread.
//
//   objstore::S3Target t = objstore::S3TargetFor(place, "uploads/1700000000a b.txt", "partNumber=1&uploadId=x");
//   objstore::S3Headers h = objstore::SignS3(t, "PUT", {}, objstore::kUnsignedPayload, keys, now);
//   // send PUT t.url with h and the part's bytes
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace objstore {

// A place that cannot be addressed: a malformed endpoint or region.
class S3AddressError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct S3Place {
    std::string endpoint;  // "host", "host:port" or "scheme://host[:port]"; empty: the region's public address
    std::string region;    // also the signing region
    std::string bucket;
    bool force_path_style = false;  // host/bucket/key instead of bucket.host/key
    bool disable_ssl = false;       // http when the endpoint names no scheme
};

struct S3Target {
    std::string url;   // scheme://authority/path[?query]
    std::string host;  // the Host header as sent (the port only when not the scheme's default)
    std::string path;  // the path as sent, encoded
    std::string query;
};

// The address of `key` (empty: the bucket itself) with the wire query `query` (names and values encoded, no '?').
// A bucket that cannot be a host name label (or, over https, holds a dot) is addressed path style whatever the
// setting. Throws S3AddressError, also for a key holding a "." or ".." segment (the path would resolve it to
// another object).
S3Target S3TargetFor(const S3Place& place, std::string_view key, std::string_view query = {});

// An object key as it goes into a path: every byte but A-Z a-z 0-9 - _ . ~ and '/' percent-encoded.
std::string S3KeyPath(std::string_view key);

struct S3Keys {
    std::string access_key_id;
    std::string secret_access_key;  // secret
};

inline constexpr std::string_view kUnsignedPayload = "UNSIGNED-PAYLOAD";

using S3Header = std::pair<std::string, std::string>;
using S3Headers = std::vector<S3Header>;

// The headers to send: Host, `headers` (a header with an empty value is neither signed nor sent by this list),
// X-Amz-Date, x-amz-content-sha256 = `payload_hash` (hex SHA-256 of the body, or kUnsignedPayload) and
// Authorization.
S3Headers SignS3(const S3Target& target, std::string_view method, const S3Headers& headers,
                 std::string_view payload_hash, const S3Keys& keys, std::string_view region,
                 std::chrono::system_clock::time_point time);

// The hex SHA-256 of a body held in memory.
std::string PayloadHash(std::string_view body);

// The body of CompleteMultipartUpload: the parts 1..n with their ETags, in order.
std::string CompleteMultipartXml(const std::vector<std::string>& etags);

// The UploadId of an InitiateMultipartUploadResult; nullopt when the body holds none.
std::optional<std::string> UploadIdOf(std::string_view xml);

struct S3ErrorAnswer {
    std::string code;
    std::string message;
};

// The Code and Message of an <Error> document; nullopt when the body is not one.
std::optional<S3ErrorAnswer> ErrorAnswerOf(std::string_view xml);

// The text of a failed call: "<Code>: <Message>, status code: <status>" from an <Error> body, else
// "status code: <status>".
std::string ErrorText(long status, std::string_view body);

}  // namespace objstore
