#include "utils/upload/aws_s3.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "config/server.h"
#include "platform/aws/sigv4.h"
#include "platform/log/logger.h"
#include "platform/net/http_client.h"
#include "platform/objstore/s3.h"
#include "utils/outbound.h"

namespace upload {
namespace {

constexpr std::uint64_t kPartSize = 5 * 1024 * 1024;  // also the largest file sent in one request
constexpr std::uint64_t kMaxPartsInFlight = 5;
// Time allowed per byte of a body on top of the outbound limit: 1 s for every 256 KiB.
constexpr std::uint64_t kBytesPerSecondAllowance = 256 * 1024;
// How long a delete waits for the object to be gone: polls of its head, one a second, within this time.
constexpr auto kDeleteWait = std::chrono::seconds(5);
constexpr int kDeletePolls = 5;

// One store call's settings, read from the running configuration when the call begins.
class Client {
public:
    Client(const config::AwsS3& cfg, const utils::OutboundLimits& limits) : cfg_(cfg), limits_(limits) {
        place_.endpoint = cfg.endpoint;
        place_.region = cfg.region;
        place_.bucket = cfg.bucket;
        place_.force_path_style = cfg.s3_force_path_style;
        place_.disable_ssl = cfg.disable_ssl;
        keys_.access_key_id = cfg.secret_id;
        keys_.secret_access_key = cfg.secret_key;
    }

    const config::AwsS3& config() const { return cfg_; }

    struct Call {
        std::string method;
        std::string key;
        std::string query;
        objstore::S3Headers headers;  // an empty value removes a header the HTTP client would add
        std::string body;
        std::optional<net::FileRange> body_file;
        std::optional<std::chrono::milliseconds> timeout;  // instead of the outbound limit
    };

    // The answer of a call with a 2xx status; anything else is a failure worded from S3's <Error> answer.
    utils::Result<net::HttpResponse> Send(const Call& call) const {
        utils::Result<net::HttpResponse> r = Exchange(call);
        if (r && (r->status < 200 || r->status > 299)) return utils::Failure(objstore::ErrorText(r->status, r->body));
        return r;
    }

    // The answer of a call, whatever its status.
    utils::Result<net::HttpResponse> Exchange(const Call& call) const {
        objstore::S3Target target;
        try {
            target = objstore::S3TargetFor(place_, call.key, call.query);
        } catch (const objstore::S3AddressError& e) {
            return utils::Failure(e.what());
        }
        const std::string payload_hash =
            call.body_file ? std::string(objstore::kUnsignedPayload) : objstore::PayloadHash(call.body);
        net::HttpRequest request;
        request.method = call.method;
        request.url = target.url;
        request.headers = objstore::SignS3(target, call.method, call.headers, payload_hash, keys_, place_.region,
                                           std::chrono::system_clock::now());
        for (const auto& h : call.headers) {
            if (h.second.empty()) request.headers.push_back(h);
        }
        request.body = call.body;
        request.body_file = call.body_file;

        net::HttpOptions options;
        options.connect_timeout = limits_.connect_timeout;
        options.timeout = limits_.timeout;
        if (call.body_file) {
            options.timeout += std::chrono::seconds(call.body_file->length / kBytesPerSecondAllowance);
        }
        if (call.timeout) options.timeout = std::min(options.timeout, *call.timeout);
        options.connect_timeout = std::min(options.connect_timeout, options.timeout);
        options.connect_to = limits_.connect_to;
        options.ca_file = limits_.ca_file;

        net::HttpResult r = net::Send(request, options);
        if (!r) return utils::Failure(r.error().message);
        return std::move(r).value();
    }

private:
    config::AwsS3 cfg_;
    utils::OutboundLimits limits_;
    objstore::S3Place place_;
    objstore::S3Keys keys_;
};

std::string UploadIdParam(const std::string& upload_id) { return "uploadId=" + aws::UriEncode(upload_id, false); }

utils::Result<void> PutObject(const Client& client, const std::string& object_key, const std::string& path,
                              std::uint64_t size) {
    Client::Call put{"PUT", object_key, {}, {}, {}, net::FileRange{path, 0, size}, {}};
    utils::Result<net::HttpResponse> r = client.Send(put);
    if (!r) return r.error();
    return {};
}

// Uploads parts 1..n of the file, at most kMaxPartsInFlight at once; the ETags in part order, or the first failure.
utils::Result<std::vector<std::string>> UploadParts(const Client& client, const std::string& object_key,
                                                    const std::string& upload_id, const std::string& path,
                                                    std::uint64_t size) {
    const std::uint64_t parts = (size + kPartSize - 1) / kPartSize;
    std::vector<std::string> etags(parts);
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mu;
    std::optional<utils::Error> first_error;

    auto work = [&] {
        for (std::uint64_t i = next++; i < parts && !failed; i = next++) {
            const std::uint64_t offset = i * kPartSize;
            const std::uint64_t length = std::min(kPartSize, size - offset);
            Client::Call part{"PUT", object_key, "partNumber=" + std::to_string(i + 1) + "&" + UploadIdParam(upload_id),
                              {},    {},         net::FileRange{path, offset, length},
                              {}};
            utils::Result<net::HttpResponse> r = client.Send(part);
            std::optional<utils::Error> error;
            if (!r) {
                error = r.error();
            } else if (r->Header("etag").empty()) {
                error = utils::Failure("part " + std::to_string(i + 1) + " was answered without an ETag");
            } else {
                etags[i] = r->Header("etag");
            }
            if (error) {
                std::lock_guard lock(mu);
                if (!first_error) first_error = std::move(error);
                failed = true;
            }
        }
    };
    std::vector<std::thread> workers;
    const std::uint64_t count = std::min(parts, kMaxPartsInFlight);
    for (std::uint64_t i = 1; i < count; ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the ones running share the parts
        }
    }
    work();
    for (std::thread& t : workers) t.join();
    if (first_error) return *first_error;
    return etags;
}

utils::Result<void> MultipartUpload(const Client& client, const std::string& object_key, const std::string& path,
                                    std::uint64_t size) {
    // A POST without a type of its own would go out as a form; the object gets S3's default type.
    Client::Call create{"POST", object_key, "uploads=", {{"Content-Type", ""}}, {}, {}, {}};
    utils::Result<net::HttpResponse> created = client.Send(create);
    if (!created) return created.error();
    std::optional<std::string> upload_id = objstore::UploadIdOf(created->body);
    if (!upload_id) return utils::Failure("the multipart upload was answered without an UploadId");

    auto abort = [&](utils::Error why) -> utils::Result<void> {
        // Leave no parts behind; the upload's own failure is what the caller hears of.
        (void)client.Send({"DELETE", object_key, UploadIdParam(*upload_id), {}, {}, {}, {}});
        return why;
    };

    utils::Result<std::vector<std::string>> etags = UploadParts(client, object_key, *upload_id, path, size);
    if (!etags) return abort(etags.error());

    Client::Call complete{"POST",
                          object_key,
                          UploadIdParam(*upload_id),
                          {{"Content-Type", "application/xml"}},
                          objstore::CompleteMultipartXml(*etags),
                          {},
                          {}};
    utils::Result<net::HttpResponse> done = client.Send(complete);
    if (!done) return abort(done.error());
    // The completion can fail after its 200 status line: the error then comes in the body.
    if (objstore::ErrorAnswerOf(done->body))
        return abort(utils::Failure(objstore::ErrorText(done->status, done->body)));
    return {};
}

std::string ErrnoText(int err) { return std::generic_category().message(err); }

}  // namespace

utils::Result<Stored> AwsS3::UploadFile(const FilePart& file) {
    const Client client(settings().aws_s3, utils::Outbound(settings()));
    const config::AwsS3& cfg = client.config();

    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return LoggedFailure("function file.Open() Filed", ErrnoText(errno));
    struct stat st {};
    const int stat_result = ::fstat(fd, &st);
    const int stat_errno = errno;
    ::close(fd);
    if (stat_result != 0) return LoggedFailure("function file.Open() Filed", ErrnoText(stat_errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);

    const std::string name = UnixSecondsName(file.filename);
    const std::string object_key = cfg.path_prefix + "/" + name;
    utils::Result<void> up = size <= kPartSize ? PutObject(client, object_key, file.path, size)
                                               : MultipartUpload(client, object_key, file.path, size);
    if (!up) {
        log().Error("function uploader.Upload() Filed", {{"err", up.error().message}});
        return up.error();
    }
    return Stored{cfg.base_url + "/" + object_key, name};
}

utils::Result<void> AwsS3::DeleteFile(std::string_view key) {
    const Client client(settings().aws_s3, utils::Outbound(settings()));
    const std::string object_key = client.config().path_prefix + "/" + std::string(key);

    utils::Result<net::HttpResponse> deleted = client.Send({"DELETE", object_key, {}, {}, {}, {}, {}});
    if (!deleted) return LoggedFailure("function svc.DeleteObject() Filed", deleted.error().message);

    // Wait for the object to be gone, briefly: a console request waits on this. Whatever the polls find, the
    // delete has been accepted.
    const auto deadline = std::chrono::steady_clock::now() + kDeleteWait;
    for (int poll = 0; poll < kDeletePolls; ++poll) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) break;
        utils::Result<net::HttpResponse> head = client.Exchange({"HEAD", object_key, {}, {}, {}, {}, left});
        if (head && head->status == 404) break;
        if (poll + 1 < kDeletePolls) {
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                std::chrono::seconds(1), deadline - std::chrono::steady_clock::now()));
        }
    }
    return {};
}

}  // namespace upload
