/*
 * Puts and deletes single objects with requests signed for a short time window. Both operations
 * build the full object name from the configured prefix, refuse it if it has a dot segment, and
 * let Signed produce the request. Uploads return the name without the prefix as the key, and
 * deletes add the prefix again. Local file errors and delete failures are logged, while a refused
 * name or failed put in an upload is just returned.
 */
#include "utils/upload/tencent_cos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "config/server.h"
#include "platform/net/http_client.h"
#include "platform/objstore/cos.h"
#include "utils/outbound.h"

namespace upload {
namespace {

constexpr std::string_view kDeleteFailed = "function bucketManager.Delete() Filed";
constexpr std::int64_t kSignatureLifetime = 900;  // seconds a request signature stays good

std::int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}


// Object names come partly from the client (the file name, or a key read back from a stored row): a "." or ".."
// segment would be resolved away on the way and address another object, so such names are refused.
bool HasDotSegment(std::string_view object) {
    // Whole segments are compared: "a/../b" is refused at its second segment, while "a..b/c"
    // passes. Empty segments, as in "a//b", pass too.
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = object.find('/', start);
        // With no further slash the count is npos, so the last segment runs to the end of the
        // name.
        const std::string_view seg = object.substr(start, end == std::string_view::npos ? end : end - start);
        if (seg == "." || seg == "..") return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

// A signed request for one object of the configured bucket.
net::HttpRequest Signed(const config::TencentCOS& cfg, std::string method, const std::string& object,
                        net::Headers headers) {
    // One host value serves both the signed Host header and the URL, which must agree for the
    // signature to hold.
    const std::string host = objstore::CosHost(cfg.bucket, cfg.region);
    objstore::CosSigning signing;
    signing.method = method;
    // The signer gets the plain name with a leading slash, whereas the URL below takes its path
    // from CosObjectPath.
    signing.pathname = "/" + object;
    signing.headers = {{"Host", host}};
    // Headers with an empty value stay out of the signature but remain in the request's own list,
    // as with the blank Content-Type of a delete.
    for (const auto& h : headers)
        if (!h.second.empty()) signing.headers.push_back(h);
    // The window opens at the current second: a start of 1700000000 ends at 1700000900.
    signing.start = UnixNow();
    signing.end = signing.start + kSignatureLifetime;

    net::HttpRequest req;
    req.method = std::move(method);
    req.url = "https://" + host + objstore::CosObjectPath(object);
    req.headers = std::move(headers);
    req.headers.emplace_back("Authorization", objstore::CosAuthorization(cfg.secret_id, cfg.secret_key, signing));
    return req;
}

}  // namespace

utils::Result<Stored> TencentCOS::UploadFile(const FilePart& file) {
    const config::TencentCOS cfg = settings().tencent_cos;

    // Needed for the length alone; the descriptor is closed before the transfer, which reads the
    // file by path.
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return LoggedFailure("function file.Open() Filed", std::generic_category().message(errno));
    struct stat st {};
    const int stat_rc = ::fstat(fd, &st);
    // Taken before close can replace it.
    const int stat_errno = errno;
    ::close(fd);
    if (stat_rc != 0) return LoggedFailure("function file.Open() Filed", std::generic_category().message(stat_errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);

    const std::string name = UnixSecondsName(file.filename);
    // With prefix "img" and name "1700000000a.png" the object is "img/1700000000a.png", while the
    // key returned is the bare name. DeleteFile rebuilds the object from the prefix configured at
    // that time, so changing the prefix makes older keys point elsewhere.
    const std::string object = cfg.path_prefix + "/" + name;
    if (HasDotSegment(object)) return utils::Failure("the object name " + object + " has a . or .. segment");

    // The length is given as a header so that it is signed as well; it has to match the file range
    // set as the body.
    net::HttpRequest req =
        Signed(cfg, "PUT", object,
               {{"Content-Length", std::to_string(size)},
                {"Content-Type", file.content_type.empty() ? "application/octet-stream" : file.content_type}});
    req.body_file = net::FileRange{file.path, 0, size};
    const net::HttpResult r = net::Send(req, TransferOptions(size));
    // A failed put is the service's own error.
    if (!r) return utils::Failure(r.error().message);
    if (r->status != 200) return utils::Failure(objstore::CosErrorText(r->status, r->body));
    return Stored{cfg.base_url + "/" + object, name};
}

utils::Result<void> TencentCOS::DeleteFile(std::string_view key) {
    const config::TencentCOS cfg = settings().tencent_cos;
    const std::string object = cfg.path_prefix + "/" + std::string(key);
    if (HasDotSegment(object))
        return LoggedFailure(kDeleteFailed, "the object name " + object + " has a . or .. segment");

    // No body: drop the form content type a bodied request would otherwise carry.
    net::HttpRequest req = Signed(cfg, "DELETE", object, {{"Content-Type", ""}});
    const net::HttpResult r = net::Send(req, TransferOptions(0));
    if (!r) return LoggedFailure(kDeleteFailed, r.error().message);
    // Either 204 or 200 means the delete was accepted.
    if (r->status != 204 && r->status != 200) {
        return LoggedFailure(kDeleteFailed, objstore::CosErrorText(r->status, r->body));
    }
    return {};
}

}  // namespace upload
