/*
 * Uploads a file as a multipart form authorised by a token, and deletes it with a signed
 * management request. An upload first settles which host to use, from a fixed zone table or by
 * asking the region query service, then posts the form there. A delete needs no such query,
 * because it falls back to a default host. Failures on both paths are logged as well as returned.
 */
#include "utils/upload/qiniu.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <system_error>

#include "config/server.h"
#include "platform/crypto/digest.h"
#include "platform/net/http_client.h"
#include "platform/objstore/qiniu.h"
#include "utils/outbound.h"

namespace upload {
namespace {

constexpr std::string_view kPutFailed = "function formUploader.Put() Filed";
constexpr std::string_view kDeleteFailed = "function bucketManager.Delete() Filed";
constexpr std::int64_t kTokenLifetime = 3600;  // seconds an upload token stays good

std::int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}


std::string Scheme(const config::Qiniu& cfg) { return cfg.use_https ? "https://" : "http://"; }

// A boundary no file is likely to contain: 32 random hex digits.
std::string Boundary() {
    // Four draws of 32 bits fill 16 raw bytes, which become the 32 hex digits.
    std::random_device rd;
    std::string raw;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t v = rd();
        raw.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    return "----qiniu-form-" + crypto::Hex(raw);
}

// The upload hosts of the configured zone, or those the region query service names for the bucket.
utils::Result<std::vector<std::string>> UploadHosts(const config::Qiniu& cfg, const net::HttpOptions& options) {
    // A zone found in the table costs no request; any other value leads to the query below, so a
    // failing query service then fails the upload too.
    if (auto fixed = objstore::QiniuZoneHosts(cfg.zone, cfg.use_cdn_domains)) return fixed->up;
    net::HttpRequest req;
    req.url = Scheme(cfg) + std::string(objstore::kQiniuQueryHost) +
              objstore::QiniuRegionQueryPath(cfg.access_key, cfg.bucket);
    const net::HttpResult r = net::Send(req, options);
    if (!r) return utils::Failure("region query: " + r.error().message);
    if (r->status != 200) return utils::Failure("region query: " + objstore::QiniuErrorText(r->status, r->body));
    objstore::QiniuRegionAnswer answer = objstore::ParseQiniuRegionAnswer(r->body);
    if (!answer.hosts) return utils::Failure("region query: " + answer.error);
    return std::move(answer.hosts->up);
}

}  // namespace

utils::Result<Stored> Qiniu::UploadFile(const FilePart& file) {
    const config::Qiniu cfg = settings().qiniu;
    // The policy carries an absolute deadline, not a duration: a token made at second 1700000000
    // expires at 1700003600. The clock starts here, so the host query and the transfer both fall
    // within it.
    const std::string token = objstore::QiniuUploadToken(
        cfg.access_key, cfg.secret_key, objstore::QiniuPutPolicy(cfg.bucket, UnixNow() + kTokenLifetime));

    // The content is streamed from its file while the form goes out; its length is what is on disk.
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return LoggedFailure("function file.Open() Filed", std::generic_category().message(errno));
    struct stat st {};
    const int stat_rc = ::fstat(fd, &st);
    // Kept because close may change errno before the message is built.
    const int stat_errno = errno;
    ::close(fd);
    if (stat_rc != 0) return LoggedFailure("function file.Open() Filed", std::generic_category().message(stat_errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);

    // The query sends no body, so it gets the configured limit without extra time; the form post
    // below gets its own options sized to the file.
    utils::Result<std::vector<std::string>> hosts = UploadHosts(cfg, TransferOptions(0));
    if (!hosts) return LoggedFailure(kPutFailed, hosts.error().message);

    const std::string key = UnixSecondsName(file.filename);
    // The form is made as the bytes before and after the file content. Head, file range and tail
    // go out in that order as one body, and the content type must come from the same form because
    // it names the boundary both pieces use.
    const objstore::QiniuForm form = objstore::QiniuUploadForm(Boundary(), token, key, {{"x:name", "github logo"}});
    net::HttpRequest req;
    req.method = "POST";
    // The first host of the list is used; if it fails, the upload fails without trying another.
    req.url = Scheme(cfg) + hosts->front() + "/";
    req.headers = {{"Content-Type", form.content_type}};
    req.body = form.head;
    req.body_file = net::FileRange{file.path, 0, size};
    req.body_suffix = form.tail;
    const net::HttpResult r = net::Send(req, TransferOptions(size));
    if (!r) return LoggedFailure(kPutFailed, r.error().message);
    // The parser judges status and body together. The key it reads from the answer is what gets
    // returned, so URL and key follow the name the service reports.
    objstore::QiniuUploadAnswer answer = objstore::ParseQiniuUploadAnswer(r->status, r->body);
    if (!answer.key) return LoggedFailure(kPutFailed, answer.error);
    return Stored{cfg.img_path + "/" + *answer.key, *answer.key};
}

utils::Result<void> Qiniu::DeleteFile(std::string_view key) {
    const config::Qiniu cfg = settings().qiniu;
    const auto zone = objstore::QiniuZoneHosts(cfg.zone, cfg.use_cdn_domains);
    // An unlisted zone uses the default management host instead of a region query.
    const std::string rs = zone ? zone->rs : std::string(objstore::kQiniuDefaultRsHost);

    // The token is computed over this description, so the request below reuses its URL, content
    // type and date header. Changing one of them in only one place would make the signature
    // disagree with what is sent.
    objstore::QiniuSignedRequest sign;
    sign.method = "POST";
    sign.url = Scheme(cfg) + rs + "/delete/" + objstore::QiniuEncodedEntry(cfg.bucket, key);
    sign.content_type = "application/x-www-form-urlencoded";
    sign.headers = {{"X-Qiniu-Date", objstore::QiniuDate(UnixNow())}};

    net::HttpRequest req;
    req.method = "POST";
    req.url = sign.url;
    req.headers = {{"Content-Type", sign.content_type},
                   sign.headers.front(),
                   {"Authorization", objstore::QiniuManagementToken(cfg.access_key, cfg.secret_key, sign)}};
    const net::HttpResult r = net::Send(req, TransferOptions(0));
    if (!r) return LoggedFailure(kDeleteFailed, r.error().message);
    // Just 200 counts as deleted; other statuses, including one for an absent object, are reported
    // as failures.
    if (r->status != 200) return LoggedFailure(kDeleteFailed, objstore::QiniuErrorText(r->status, r->body));
    return {};
}

}  // namespace upload
