#pragma once
// Storage behind Context, shared by the engine and the server. Internal to the HTTP layer.
#include <sys/stat.h>

#include <any>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fs/unique_fd.h"
#include "platform/http/context.h"

namespace http {

inline constexpr std::size_t kAbortIndex = static_cast<std::size_t>(-1) / 2;

// Files deleted when their owner goes away or is replaced: a request's spooled body and uploads.
class TempFiles {
public:
    TempFiles() = default;
    TempFiles(TempFiles&& other) noexcept : paths_(std::move(other.paths_)) { other.paths_.clear(); }
    TempFiles& operator=(TempFiles&& other) noexcept;
    TempFiles(const TempFiles&) = delete;
    TempFiles& operator=(const TempFiles&) = delete;
    ~TempFiles() { RemoveAll(); }

    void Add(std::string path) { paths_.push_back(std::move(path)); }

private:
    void RemoveAll() noexcept;
    std::vector<std::string> paths_;
};

// The answer being built. Every field starts as a new answer needs it.
struct Answer {
    int status = 200;
    bool written = false;
    Values resp_headers;
    std::string resp_body;
    // A file answer: `resp_file_length` bytes from `resp_file_offset` of the descriptor.
    fsfd::UniqueFd resp_fd;
    std::uint64_t resp_file_offset = 0;
    std::uint64_t resp_file_length = 0;

    void CloseFile() {
        resp_fd.reset();
        resp_file_offset = resp_file_length = 0;
    }
};

// Everything that belongs to one request. Every field starts as a new request needs it: a request starts from a
// freshly constructed one (State::Reset), so a field added here can never carry over to the next request.
struct RequestState : Answer {
    std::string method;
    std::string target;
    std::string path;              // decoded
    std::size_t raw_path_len = 0;  // target[0, raw_path_len) is the raw path (after any absolute-form prefix)
    std::size_t raw_path_pos = 0;
    std::size_t query_pos = std::string::npos;  // index after '?' in target
    int version = 11;
    bool keep_alive = true;
    Values headers;
    std::string remote_ip;
    std::string full_path;

    // body: in memory, or spooled to body_file
    std::string body;
    std::string body_file;
    std::uint64_t body_size = 0;
    mutable bool body_loaded = false;  // body_file read into `body`

    mutable bool query_parsed = false;
    mutable Values query;

    bool form_parsed = false;
    Values form;
    std::vector<FormFile> files;
    std::string form_error;

    std::vector<std::pair<std::string, std::any>> keys;
    std::vector<std::string> errors;

    // ---- chain ----
    static constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);
    const HandlersChain* chain = nullptr;
    std::size_t index = static_cast<std::size_t>(-1);
    // Steps [0, inline_limit) may run where the chain runs now; Next suspends before step inline_limit. No limit
    // off the I/O thread.
    std::size_t inline_limit = kNoLimit;
    bool suspended = false;
    std::vector<Context::Around> deferred;  // innermost first
    bool no_route = false;                  // the 404 chain: "404 page not found" unless a step wrote an answer

    // Deleted when the request is done (after the answer was sent).
    TempFiles temp_files;
};

struct Context::State : RequestState {
    // ---- the connection's, kept from one request to the next ----
    const Engine* engine = nullptr;
    std::string temp_dir;  // for forms
    std::size_t max_form_fields = 1000;

    // Starts the next request on the connection: a fresh RequestState, closing the answer's file and deleting the
    // request's temporary files. The buffers every request fills keep their allocation.
    void Reset();
    // A fresh Answer.
    void ResetAnswer() { static_cast<Answer&>(*this) = Answer{}; }
};

// The raw request target split into path and query. False when the target is not origin- or absolute-form or
// the path has malformed escapes.
bool SetTarget(Context::State& s, std::string_view target);

// `location` with the request's raw query, if any, appended: a redirect keeps the query.
std::string WithQuery(const Context& c, std::string location);

// Sets a file answer on `c` from an open descriptor according to the request's conditional and
// Range headers. `name` chooses the content type when none is set yet. `st`, when given, is the descriptor's
// fstat result.
void ServeOpenFile(Context& c, fsfd::UniqueFd fd, std::string_view name, const struct stat* st = nullptr);

// File answers of at most this many bytes are read into memory by the worker; longer ones are streamed by the
// connection.
inline constexpr std::uint64_t kInlineFileBytes = 64 << 10;

}  // namespace http
