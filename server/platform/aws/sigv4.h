#pragma once
// AWS Signature Version 4: canonical request, string to sign, signing key and the Authorization header, or the
// query parameters of a presigned request. Pure functions of their inputs; safe to call from any thread.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/aws/credentials.h"

namespace aws {

using Header = std::pair<std::string, std::string>;  // name, value

struct SigningRequest {
    std::string method;  // "GET", "POST", ...
    // The path as it goes on the wire, without the query. Encoded once more for the canonical form unless
    // SigningParams::encode_path is false (S3), so a wire path "/a%20b" signs as "/a%2520b".
    std::string path = "/";
    std::string query;            // as on the wire, without '?'; may be empty
    std::vector<Header> headers;  // must include Host; a repeated name is signed as one comma-joined value
    std::string body;
};

struct SigningParams {
    std::string region;
    std::string service;  // the signing name, e.g. "aws-marketplace", "sqs", "s3"
    std::chrono::system_clock::time_point time;
    bool normalize_path = true;  // resolve "." and ".." and drop empty segments (false for S3)
    bool encode_path = true;     // encode the wire path again (false for S3)
    // Add and sign x-amz-content-sha256 (header signing only).
    bool add_content_sha256_header = false;
    // Add the session token after signing instead of signing it (a few services want it so).
    bool omit_session_token = false;
    // Overrides the hex SHA-256 of the body, e.g. "UNSIGNED-PAYLOAD".
    std::string payload_hash;
};

struct SignedRequest {
    std::string canonical_request;
    std::string string_to_sign;
    std::string signature;  // lower-case hex
    // Headers to add to the request as they are: X-Amz-Date, X-Amz-Security-Token, x-amz-content-sha256 and
    // Authorization, as applicable.
    std::vector<Header> added_headers;
};

// Signs with the Authorization header. Throws Error when the request has no Host header.
SignedRequest SignRequest(const SigningRequest& request, const Credentials& credentials, const SigningParams& params);

struct PresignedRequest {
    std::string canonical_request;
    std::string string_to_sign;
    std::string signature;
    std::string query;  // the full query to send: the request's own parameters, then the X-Amz-* ones
};

// Signs with query parameters valid for `expires` (a presigned URL).
PresignedRequest PresignRequest(const SigningRequest& request, const Credentials& credentials,
                                const SigningParams& params, std::chrono::seconds expires);

// Building blocks, exposed for other signers over the same primitives.
std::string HexEncode(std::string_view bytes);
std::string Sha256Hex(std::string_view data);
std::string HmacSha256(std::string_view key, std::string_view data);  // raw 32 bytes
// Percent-encodes every byte but A-Z a-z 0-9 - _ . ~ (and '/' when keep_slash), with upper-case hex digits.
std::string UriEncode(std::string_view text, bool keep_slash);
std::string DeriveSigningKey(std::string_view secret_access_key, std::string_view date, std::string_view region,
                             std::string_view service);
// "20150830T123600Z"
std::string AmzDate(std::chrono::system_clock::time_point time);

}  // namespace aws
