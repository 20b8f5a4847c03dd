/*
 * Stores a file as one object with a single signed PUT and removes it with a signed DELETE. Both
 * operations read the configuration section, turn its endpoint into a Client and pass through
 * SendSigned, which dates, signs and sends the request. An upload and a later delete are linked by
 * the returned key alone, which is the object's full name in the bucket.
 */
#include "utils/upload/huawei_obs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>

#include "config/server.h"
#include "config/server.h"
#include "platform/net/http_client.h"
#include "platform/objstore/http_date.h"
#include "platform/objstore/obs.h"
#include "utils/outbound.h"

namespace upload {
namespace {

// What a call needs to reach and sign for the bucket; the parsed endpoint gives both the object
// URL and the signing style.
struct Client {
    objstore::obs::Endpoint endpoint;
    std::string access_key, secret_key;
};

utils::Error Wrapped(std::string_view wrap, std::string_view error) {
    return utils::Failure(std::string(wrap) + ": " + std::string(error));
}

// Fails when the endpoint does not parse, with the parser's reason after the wrap text. The
// credentials are taken as configured, so wrong ones show up as an error status from the service.
utils::Result<Client> NewClient(const config::HuaWeiObs& c) {
    std::string why;
    std::optional<objstore::obs::Endpoint> endpoint = objstore::obs::ParseEndpoint(c.endpoint, &why);
    if (!endpoint) return Wrapped("获取华为对象存储对象失败!", why);
    return Client{*endpoint, c.access_key, c.secret_key};
}


net::HttpResult SendSigned(const net::HttpOptions& options, const Client& client, std::string method,
                           const std::string& bucket, const std::string& key, net::Headers headers,
                           std::optional<net::FileRange> body) {
    // Date must join the headers before the signing request is built from them, so that the
    // signature is computed with the same Date that is sent. Authorization can only follow, being
    // the result.
    headers.emplace_back("Date", objstore::HttpDate(std::chrono::system_clock::now()));
    const objstore::obs::Request signing{method, bucket, key, {}, headers};
    headers.emplace_back("Authorization", objstore::obs::Authorization(client.access_key, client.secret_key,
                                                                       client.endpoint.style(), signing));
    // The method and headers are moved here at the earliest, because signing needs them intact
    // above.
    net::HttpRequest request{std::move(method), objstore::obs::ObjectUrl(client.endpoint, bucket, key),
                             std::move(headers)};
    request.body_file = std::move(body);
    return net::Send(request, options);
}

// The part's own Content-Type header, else the type the form reader recorded.
std::string ContentType(const FilePart& file) {
    const std::string own = net::FindHeader(file.headers, "content-type");
    return own.empty() ? file.content_type : own;
}

}  // namespace

utils::Result<Stored> Obs::UploadFile(const FilePart& file) {
    // Opened just to report an unreadable file early and to learn its length; the content itself
    // is read by path while the request is sent.
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return utils::Failure(std::generic_category().message(errno));
    struct stat st {};
    const int stat_result = ::fstat(fd, &st);
    // Saved before close, which may overwrite errno.
    const int stat_errno = errno;
    ::close(fd);
    if (stat_result != 0) return utils::Failure(std::generic_category().message(stat_errno));

    const config::Server* config = &settings();
    const config::HuaWeiObs& c = config->hua_wei_obs;
    utils::Result<Client> client = NewClient(c);
    if (!client) return client.error();

    net::Headers headers;
    if (const std::string type = ContentType(file); !type.empty()) headers.emplace_back("Content-Type", type);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    net::HttpResult r = SendSigned(TransferOptions(size), *client, "PUT", c.bucket, file.filename, std::move(headers),
                                   net::FileRange{file.path, 0, size});
    // No result means the exchange itself failed; an answer with a status other than 200 is
    // described from its body instead.
    if (!r) return Wrapped("文件上传失败!", r.error().message);
    if (r->status != 200) return Wrapped("文件上传失败!", objstore::obs::ErrorText(r->status, r->body));
    return Stored{c.path + "/" + file.filename, file.filename};
}

utils::Result<void> Obs::DeleteFile(std::string_view key) {
    const config::Server* config = &settings();
    const config::HuaWeiObs& c = config->hua_wei_obs;
    utils::Result<Client> client = NewClient(c);
    if (!client) return client.error();
    net::HttpResult r = SendSigned(TransferOptions(0), *client, "DELETE", c.bucket, std::string(key), {}, std::nullopt);
    // Puts the key into the message, for transport errors and refused requests alike.
    const auto failed = [&](const std::string& answer) {
        return utils::Failure("删除对象(" + std::string(key) + ")失败!, output: " + answer);
    };
    if (!r) return failed(r.error().message);
    if (r->status != 204 && r->status != 200) return failed(objstore::obs::ErrorText(r->status, r->body));
    return {};
}

}  // namespace upload
