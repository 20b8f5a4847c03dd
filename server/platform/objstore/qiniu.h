#pragma once
// Qiniu Kodo request building: upload tokens from a put policy, the signed management token of the resource
// API, the zones' fixed hosts, the region query answer and the upload form around a file. Pure functions of their
// inputs; safe from any thread.
//
//   std::string token = objstore::QiniuUploadToken(ak, sk, objstore::QiniuPutPolicy("bucket", deadline));
//   objstore::QiniuForm form = objstore::QiniuUploadForm(boundary, token, key, {{"x:name", "v"}});
//   // body = form.head + the file's bytes + form.tail, Content-Type: form.content_type
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace objstore {

using QiniuField = std::pair<std::string, std::string>;  // name, value

// The put policy {"scope":"<bucket>","deadline":<unix seconds>} as JSON text.
std::string QiniuPutPolicy(std::string_view bucket, std::int64_t deadline);

// "<access key>:<url-safe Base64 HMAC-SHA1 of the encoded policy>:<url-safe Base64 policy>".
std::string QiniuUploadToken(std::string_view access_key, std::string_view secret_key, std::string_view policy_json);

// One management request as it is signed.
struct QiniuSignedRequest {
    std::string method;               // "POST", "GET", ...
    std::string url;                  // absolute: scheme, host (and port when not the scheme's), path and query
    std::string content_type;         // empty: signed as application/x-www-form-urlencoded
    std::string body;                 // signed unless the content type is application/octet-stream
    std::vector<QiniuField> headers;  // the X-Qiniu-* ones are signed (names canonicalised, sorted)
};

// The Authorization value "Qiniu <access key>:<signature>" of a management request.
std::string QiniuManagementToken(std::string_view access_key, std::string_view secret_key,
                                 const QiniuSignedRequest& request);

// "20261215T143000Z": the X-Qiniu-Date value for a Unix second.
std::string QiniuDate(std::int64_t unix_seconds);

// The url-safe Base64 of "<bucket>:<key>" that names an object in resource requests.
std::string QiniuEncodedEntry(std::string_view bucket, std::string_view key);

// The hosts of a zone: upload hosts in the order to use, and the resource-management host.
struct QiniuHosts {
    std::vector<std::string> up;
    std::string rs;
};

// The fixed hosts of a named zone ("ZoneHuadong", "ZoneHuabei", "ZoneHuanan", "ZoneBeimei", "ZoneXinjiapo",
// compared exactly); the accelerated upload host first when `cdn_first`. nullopt for any other name: the
// region is then found through the region query service.
std::optional<QiniuHosts> QiniuZoneHosts(std::string_view zone, bool cdn_first);

// The region query service and the central resource host used when no zone is named.
inline constexpr std::string_view kQiniuQueryHost = "uc.qiniuapi.com";
inline constexpr std::string_view kQiniuDefaultRsHost = "rs.qiniu.com";

// The path and query of the region query for a bucket: "/v4/query?ak=...&bucket=...".
std::string QiniuRegionQueryPath(std::string_view access_key, std::string_view bucket);

// The first region's hosts in a region query answer, or a description of what is wrong with it.
struct QiniuRegionAnswer {
    std::optional<QiniuHosts> hosts;
    std::string error;
};
QiniuRegionAnswer ParseQiniuRegionAnswer(std::string_view json);

// A multipart/form-data upload form whose file part's content goes between head and tail.
struct QiniuForm {
    std::string content_type;  // "multipart/form-data; boundary=..."
    std::string head;          // fields token, key, extra fields, then the file part's header
    std::string tail;          // closes the file part and the form
};
// `boundary` must not occur in the fields or the file; `fields` are extra form fields such as "x:name".
QiniuForm QiniuUploadForm(std::string_view boundary, std::string_view token, std::string_view key,
                          const std::vector<QiniuField>& fields);

// The upload service's answer: the stored key, or the service's error text.
struct QiniuUploadAnswer {
    std::optional<std::string> key;
    std::string error;
};
QiniuUploadAnswer ParseQiniuUploadAnswer(long status, std::string_view body);

// The "error" text of a failed answer's JSON body, else "<status> <body>".
std::string QiniuErrorText(long status, std::string_view body);

}  // namespace objstore
