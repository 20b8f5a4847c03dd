/*
 * Stores and deletes objects in an Aliyun OSS bucket with signed HTTP requests. Both operations
 * first build a Client from the current settings, which rejects a bad endpoint or bucket name
 * before any traffic, and then go through SendSigned, which dates, signs and sends. An upload also
 * measures the file and computes its digest beforehand. The key an upload returns is the one a
 * delete expects.
 */
#include "utils/upload/aliyun_oss.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>
#include <system_error>

#include "config/server.h"
#include "platform/crypto/digest.h"
#include "platform/net/http_client.h"
#include "platform/objstore/aliyun_oss.h"
#include "platform/objstore/http_date.h"
#include "utils/outbound.h"

namespace upload {
namespace {

namespace oss = objstore::aliyun;

// What one call needs to address and sign its request, gathered once the settings have passed
// their checks.
struct Client {
    oss::Endpoint endpoint;
    std::string id, secret, bucket;
};

// The client and bucket of the running configuration; the bucket name is checked before anything is sent.
utils::Result<Client> NewBucket(const config::AliyunOSS& c, logging::Logger& log) {
    std::string why;
    std::optional<oss::Endpoint> endpoint = oss::ParseEndpoint(c.endpoint, &why);
    if (!endpoint) return LoggedFailure(log, "function AliyunOSS.NewBucket() Failed", why);
    if (!oss::ValidBucketName(c.bucket_name)) {
        return LoggedFailure(log, "function AliyunOSS.NewBucket() Failed", "the bucket name \"" + c.bucket_name +
                                                                          "\" is invalid: 3 to 63 of a-z, 0-9, "
                                                                          "'-' and '_', not starting or ending "
                                                                          "with '-'");
    }
    return Client{*endpoint, c.access_key_id, c.access_key_secret, c.bucket_name};
}

// The object name as the service takes it: without leading slashes.
std::string ObjectName(std::string_view key) {
    while (!key.empty() && key.front() == '/') key.remove_prefix(1);
    // "/a/b" and "//a/b" both become "a/b". SendSigned uses this form for the signature and the
    // URL alike, as the two must name the same object.
    return std::string(key);
}

// "2026-12-15": today's local date.
std::string LocalDate() {
    // localtime_r writes to the caller's own struct, so concurrent uploads do not share a buffer
    // as they would with localtime.
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}


// The order matters here: the date headers join the list before the signature is computed, and
// Authorization, which carries the signature, is added after it. Both date headers come from one
// clock reading, so they cannot differ.
net::HttpResult SendSigned(const net::HttpOptions& options, const Client& client, std::string method,
                           const std::string& key, net::Headers headers, std::optional<net::FileRange> body) {
    const std::string date = objstore::HttpDate(std::chrono::system_clock::now());
    headers.emplace_back("Date", date);
    headers.emplace_back("x-oss-date", date);
    const std::string object = ObjectName(key);
    oss::Request signing{method, client.bucket, object, {}, headers};
    headers.emplace_back("Authorization", oss::Authorization(client.id, client.secret, signing));
    // Method and headers are moved away here, so the signature has to be finished by now.
    net::HttpRequest request{std::move(method), oss::ObjectUrl(client.endpoint, client.bucket, object),
                             std::move(headers)};
    request.body_file = std::move(body);
    return net::Send(request, options);
}

}  // namespace

utils::Result<Stored> AliyunOSS::UploadFile(const FilePart& file) {
    const config::AliyunOSS& c = settings().aliyun_oss;
    utils::Result<Client> client = NewBucket(c, log());
    if (!client) return client.error();

    // The content is read twice, in pieces: once for its digest, once while it is sent.
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return LoggedFailure("function file.Open() Failed", std::generic_category().message(errno));
    struct stat st {};
    const int stat_result = ::fstat(fd, &st);
    // Saved at once, because close may overwrite errno before the message is built.
    const int stat_errno = errno;
    ::close(fd);
    if (stat_result != 0)
        return LoggedFailure("function file.Open() Failed", std::generic_category().message(stat_errno));
    const std::optional<std::string> md5_hex = crypto::Md5HexOfFile(file.path);
    if (!md5_hex) return LoggedFailure("function file.Open() Failed", "the content could not be read");
    std::string md5_raw;
    // Content-MD5 is the Base64 of the 16 raw digest bytes, not of their hex text, so each pair of
    // digits is turned back into one byte: "1f" becomes 31.
    for (std::size_t i = 0; i + 1 < md5_hex->size(); i += 2) {
        md5_raw += static_cast<char>(std::stoi(md5_hex->substr(i, 2), nullptr, 16));
    }

    // With the base path "media" and the file "a.png", the key is "media/uploads/2026-12-15/a.png"
    // on that day.
    const std::string key = c.base_path + "/uploads/" + LocalDate() + "/" + file.filename;
    // This size fixes the range of the file that is sent and is also handed to TransferOptions.
    const auto size = static_cast<std::uint64_t>(st.st_size);
    net::Headers headers = {
        {"Content-Type", file.content_type.empty() ? "application/octet-stream" : file.content_type},
        {"Content-MD5", crypto::Base64(md5_raw)},
    };
    net::HttpResult r =
        SendSigned(TransferOptions(size), *client, "PUT", key, std::move(headers), net::FileRange{file.path, 0, size});
    // No result means the exchange itself failed; an answer with another status than 200 is a
    // refusal, worded from its body.
    if (!r) return LoggedFailure("function formUploader.Put() Failed", r.error().message);
    if (r->status != 200)
        return LoggedFailure("function formUploader.Put() Failed", oss::ErrorText(r->status, r->body));
    // The key goes back as built, even with a leading slash from the base path; a later delete
    // strips it the same way and reaches the same object.
    return Stored{c.bucket_url + "/" + key, key};
}

// Takes the whole key, base path and date included, and adds no prefix of its own.
utils::Result<void> AliyunOSS::DeleteFile(std::string_view key) {
    const config::Server* config = &settings();
    utils::Result<Client> client = NewBucket(config->aliyun_oss, log());
    if (!client) return client.error();
    // A delete has no body, so no content type or digest is sent or signed.
    net::HttpResult r = SendSigned(TransferOptions(0), *client, "DELETE", std::string(key), {}, std::nullopt);
    if (!r) return LoggedFailure("function bucketManager.Delete() Filed", r.error().message);
    // OSS answers 204 even when the object does not exist, so deleting the same key twice succeeds
    // both times.
    if (r->status != 204 && r->status != 200) {
        return LoggedFailure("function bucketManager.Delete() Filed", oss::ErrorText(r->status, r->body));
    }
    return {};
}

}  // namespace upload
