#pragma once
// Outgoing HTTP requests for the platform's clients of remote services. One call is one exchange on its own
// connection: nothing is shared between calls, so any number of threads may call at once. Failures come back as
// a value, never as an exception.
//
//   net::HttpResult r = net::Send({"GET", "http://127.0.0.1:8080/x", {}, ""}, {.max_body_bytes = 64 * 1024});
//   if (!r) log(r.error().message);           // r.error().kind says what went wrong
//   else use(r->status, r->Header("etag"), r->body);
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace net {

using Header = std::pair<std::string, std::string>;  // name, value
using Headers = std::vector<Header>;

// A stretch of a file sent as part of a request body, read while the request goes out (uploads of any size
// without holding the file in memory).
struct FileRange {
    std::string path;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // bytes from offset; the call fails when the file is shorter
};

struct HttpRequest {
    std::string method = "GET";  // GET and HEAD send no body; any other method sends `body`, even when empty
    std::string url = {};        // http:// or https:// only
    Headers headers = {};        // sent as given; a name with an empty value removes a header curl would add
    std::string body = {};
    // When set, the body sent is `body`, then the file's bytes, then `body_suffix` (a multipart form around a file).
    std::optional<FileRange> body_file = {};
    std::string body_suffix = {};
};

struct HttpOptions {
    std::size_t max_body_bytes = 1024 * 1024;  // a longer answer body fails the call with BodyTooLarge
    std::chrono::milliseconds connect_timeout{5000};
    std::chrono::milliseconds timeout{15000};  // the whole exchange, connecting included
    // "HOST:PORT:CONNECT-HOST:CONNECT-PORT" entries: connect elsewhere while keeping the host name (curl's
    // CURLOPT_CONNECT_TO); a gateway in front of a service, or a local peer in tests.
    std::vector<std::string> connect_to = {};
    std::string ca_file = {};  // PEM certificates to trust instead of the system's; empty: the system's
};

struct HttpResponse {
    long status = 0;
    Headers headers = {};  // in the order received, names in lower case; those of interim answers are dropped
    std::string body = {};

    // The first value of the header `name` (any case); empty when absent.
    std::string Header(std::string_view name) const;
};

enum class ErrorKind {
    Timeout,       // the connect or total time limit ran out
    Connect,       // no connection: refused, unreachable, unknown host
    BodyTooLarge,  // the answer body went past max_body_bytes; the transfer was abandoned
    Transport,     // anything else: malformed address, unsupported scheme, broken connection, TLS failure
};

std::string_view ErrorKindName(ErrorKind kind);

struct HttpError {
    ErrorKind kind = ErrorKind::Transport;
    std::string message = {};  // for the log; never carries the request's headers or body
    long status = 0;           // the answer's status when one had arrived before the failure, else 0
};

// An answer, or why there is none.
class [[nodiscard]] HttpResult {
public:
    HttpResult(HttpResponse response) : v_(std::in_place_index<0>, std::move(response)) {}  // NOLINT: implicit
    HttpResult(HttpError error) : v_(std::in_place_index<1>, std::move(error)) {}           // NOLINT: implicit

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    HttpResponse& value() & { return std::get<0>(v_); }
    const HttpResponse& value() const& { return std::get<0>(v_); }
    HttpResponse&& value() && { return std::get<0>(std::move(v_)); }
    HttpResponse& operator*() & { return value(); }
    const HttpResponse& operator*() const& { return value(); }
    HttpResponse* operator->() { return &value(); }
    const HttpResponse* operator->() const { return &value(); }

    const HttpError& error() const { return std::get<1>(v_); }

private:
    std::variant<HttpResponse, HttpError> v_;
};

// Sends one request. Any status is an answer; redirects are not followed.
HttpResult Send(const HttpRequest& request, const HttpOptions& options = {});

// The first value of the header `name` in `headers`, names compared in any case; empty when absent.
std::string FindHeader(const Headers& headers, std::string_view name);

// "16 MiB", "64 KiB" or "1000 bytes": a size as the error texts give it.
std::string SizeText(std::size_t bytes);

}  // namespace net
