/*
 * Performs one HTTP exchange through libcurl and turns its outcome into a value. Send creates a
 * fresh handle, points curl at structs on its own stack and blocks in curl_easy_perform, while the
 * callbacks collect the answer and, for a body with a file in it, supply the request bytes. A
 * callback can stop a transfer only through its return value, so it leaves the reason in its
 * struct, and Send looks there before it falls back on curl's result code. The one piece of state
 * this code keeps between calls is the flag for curl's global set-up.
 */
#include "platform/net/http_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/text/text.h"

namespace net {
namespace {

// Must run before the first easy handle is made. The once_flag lets concurrent first calls wait
// until a single initialisation has finished.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the callbacks of one transfer fill.
struct Sink {
    // Borrowed from Send's stack; it has to outlive curl_easy_perform.
    HttpResponse* response;
    std::size_t max_body_bytes;
    bool too_large = false;
};

// Called once per piece of the body, so the limit is checked against what has already been
// gathered plus this piece.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // Subtracting instead of adding avoids overflow, and the difference cannot wrap because the
    // body never grows past the limit. With a limit of 100 and 90 bytes held, a piece of 10 fits
    // and one of 11 is refused whole.
    if (n > sink->max_body_bytes - sink->response->body.size()) {
        sink->too_large = true;
        return 0;  // anything but n makes curl abandon the transfer
    }
    sink->response->body.append(data, n);
    return n;
}

// Receives one header line per call, line ending included. It returns n even for lines it ignores,
// since any other count would make curl fail the transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        sink->response->headers.clear();  // a new status line: what came before belonged to an interim answer
        return n;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    sink->response->headers.emplace_back(text::AsciiLower(line.substr(0, colon)), std::string(value));
    return n;
}

// The body of a request with a file in it: `body`, the file's range, `body_suffix`, handed to curl in pieces.
struct BodyReader {
    // Borrowed; the request must stay alive and unchanged until the transfer ends.
    const HttpRequest* request = nullptr;
    int fd = -1;
    std::uint64_t sent = 0;  // bytes of the whole body handed out so far
    std::uint64_t total = 0;
    std::string failure;  // why the file could not be read

    // Closes the file on every way out of Send, early error returns included. An fd of -1 means
    // that no file was opened.
    ~BodyReader() {
        if (fd >= 0) ::close(fd);
    }
};

// Fills curl's buffer from the three parts in turn, using `sent` as a position in the joined body.
// With a body of 100 bytes, a file range of 1000 and a suffix of 20, a first call with room for
// 512 copies 100 bytes from memory and reads 412 from the file; the suffix starts at sent = 1100.
// Once sent equals total the loop is skipped and the 0 returned tells curl that the body is
// complete.
size_t OnReadBody(char* buffer, size_t size, size_t count, void* user) {
    auto* r = static_cast<BodyReader*>(user);
    const HttpRequest& req = *r->request;
    const std::uint64_t head = req.body.size();
    const std::uint64_t file_len = req.body_file->length;
    size_t room = size * count;
    size_t written = 0;
    while (room > 0 && r->sent < r->total) {
        size_t n = 0;
        if (r->sent < head) {
            n = static_cast<size_t>(std::min<std::uint64_t>(room, head - r->sent));
            std::memcpy(buffer + written, req.body.data() + r->sent, n);
        } else if (r->sent < head + file_len) {
            const std::uint64_t at = r->sent - head;
            const size_t want = static_cast<size_t>(std::min<std::uint64_t>(room, file_len - at));
            // pread takes an explicit offset, so the position follows from `sent` alone. A short
            // read is fine: the loop goes round again for the rest.
            const ssize_t got = ::pread(r->fd, buffer + written, want, static_cast<off_t>(req.body_file->offset + at));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // Zero bytes here means the file ended before the promised length. That length has
                // already been announced to the server, so the transfer cannot simply finish early
                // and is aborted.
                r->failure = got == 0 ? "the file " + req.body_file->path + " ended before the body was sent"
                                      : "cannot read " + req.body_file->path + ": " + std::strerror(errno);
                return CURL_READFUNC_ABORT;
            }
            n = static_cast<size_t>(got);
        } else {
            const std::uint64_t at = r->sent - head - file_len;
            n = static_cast<size_t>(std::min<std::uint64_t>(room, req.body_suffix.size() - at));
            std::memcpy(buffer + written, req.body_suffix.data() + at, n);
        }
        r->sent += n;
        written += n;
        room -= n;
    }
    return written;
}

// Sorts curl's codes into the few kinds a caller can act on. The code for an aborted callback
// falls under Transport, which is why Send checks for its own reasons first.
ErrorKind KindOf(CURLcode rc) {
    switch (rc) {
        case CURLE_OPERATION_TIMEDOUT:
            return ErrorKind::Timeout;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return ErrorKind::Connect;
        default:
            return ErrorKind::Transport;
    }
}

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The request's header lines, plus those that keep curl from adding its own; false when out of memory.
bool BuildHeaderList(const HttpRequest& request, bool sends_body, HeaderList& list) {
    // curl_slist_append returns the head of the list, which is the same pointer once the list is
    // not empty. The old pointer is therefore released before reset; otherwise reset would free
    // the very list it is taking over. On failure the old list is still owned and gets freed.
    auto add = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(list.get(), line.c_str());
        if (!next) return false;
        (void)list.release();
        list.reset(next);
        return true;
    };
    for (const auto& [name, value] : request.headers) {
        if (!add(name + ": " + value)) return false;
    }
    if (!add("Expect:")) return false;  // no 100-continue round trip before the body
    // A custom method carrying a body would otherwise go out with POST's form content type.
    if (sends_body && request.method != "POST" && FindHeader(request.headers, "content-type").empty()) {
        return add("Content-Type:");
    }
    return true;
}

}  // namespace

std::string_view ErrorKindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Timeout:
            return "Timeout";
        case ErrorKind::Connect:
            return "Connect";
        case ErrorKind::BodyTooLarge:
            return "BodyTooLarge";
        case ErrorKind::Transport:
            return "Transport";
    }
    // Reached only by a value outside the enumerators.
    return "Transport";
}

// Scans in order and returns a copy of the first match. A header present with an empty value looks
// the same as an absent one.
std::string FindHeader(const Headers& headers, std::string_view name) {
    for (const auto& [n, v] : headers) {
        if (text::EqualFold(n, name)) return v;
    }
    return {};
}

std::string HttpResponse::Header(std::string_view name) const { return FindHeader(headers, name); }

// Uses the largest unit that divides evenly, so nothing is rounded: 1572864 gives "1536 KiB", and
// 1500 gives "1500 bytes". Zero divides by everything, hence the guards that make it "0 bytes".
std::string SizeText(std::size_t bytes) {
    constexpr std::size_t kKiB = 1024, kMiB = 1024 * 1024;
    if (bytes != 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes != 0 && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + " bytes";
}

HttpResult Send(const HttpRequest& request, const HttpOptions& options) {
    GlobalInit();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return HttpError{ErrorKind::Transport, "cannot create an HTTP handle"};
    CURL* h = curl.get();

    HttpResponse response;
    Sink sink{&response, options.max_body_bytes};
    // Starts out empty so that its first byte shows later whether curl wrote a detailed message.
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for its timeouts, which would not work with several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    // curl reads a zero here as its own default connect limit, and a zero in the total timeout
    // below as no limit at all.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);
    // An empty Accept-Encoding lets curl offer and decode every compression it was built with; the cap applies to
    // the decoded body.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");

    // Methods are compared exactly, so GET and HEAD must be in upper case to go out without a
    // body. For these two, `body` and `body_file` are ignored.
    const bool sends_body = request.method != "GET" && request.method != "HEAD";
    BodyReader reader;
    reader.request = &request;
    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.body_file) {
        reader.fd = ::open(request.body_file->path.c_str(), O_RDONLY | O_CLOEXEC);
        if (reader.fd < 0) {
            return HttpError{ErrorKind::Transport,
                             "cannot open " + request.body_file->path + ": " + std::strerror(errno)};
        }
        // This sum is both the length announced to the server and the point where OnReadBody
        // stops, so the two cannot disagree.
        reader.total = request.body.size() + request.body_file->length + request.body_suffix.size();
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, OnReadBody);
        curl_easy_setopt(h, CURLOPT_READDATA, &reader);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(reader.total));
        // Replaces only the verb on the request line; the body is still sent by curl's POST
        // machinery.
        if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else {
        // curl keeps this pointer without copying the bytes. The explicit size lets the body
        // contain zero bytes, and an empty body still gives a non-null pointer, so curl sends zero
        // bytes instead of turning to a read callback.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    // curl refers to this list and the header list during the transfer, so both are owned here
    // until Send returns.
    HeaderList connect_to(nullptr, curl_slist_free_all);
    for (const std::string& entry : options.connect_to) {
        curl_slist* next = curl_slist_append(connect_to.get(), entry.c_str());
        if (!next) return HttpError{ErrorKind::Transport, "out of memory building the connect-to list"};
        (void)connect_to.release();
        connect_to.reset(next);
    }
    if (connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());
    if (!options.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());

    HeaderList list(nullptr, curl_slist_free_all);
    if (!BuildHeaderList(request, sends_body, list)) {
        return HttpError{ErrorKind::Transport, "out of memory building HTTP headers"};
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    // Read even after a failure, so an error can carry the status of an answer that broke off
    // midway; it stays 0 when none arrived.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK) {
        // The callbacks' reasons come first, because curl would report them only as an aborted
        // read or a failed write.
        if (!reader.failure.empty()) return HttpError{ErrorKind::Transport, reader.failure, status};
        if (sink.too_large) {
            return HttpError{ErrorKind::BodyTooLarge, "the answer is larger than " + SizeText(options.max_body_bytes),
                             status};
        }
        return HttpError{KindOf(rc), error[0] ? error : curl_easy_strerror(rc), status};
    }
    response.status = status;
    return response;
}

}  // namespace net
