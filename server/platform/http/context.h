#pragma once
// The request context handed to every middleware step and handler: the parsed request, per-request values and
// the answer being built. A context lives on one connection and is reused for its next request, so references
// obtained from it are valid only until the handler chain of the current request returns.
//
// Nothing is sent while the chain runs: the answer is assembled here and written by the server once the chain has
// returned, so a later step (an audit wrapper, the recovery step) still sees and may inspect the answer.
#include <any>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace http {

class Context;
class Engine;

// Middleware steps and handlers share one type; see Context::Next for how a chain runs.
using Handler = std::function<void(Context&)>;
using HandlersChain = std::vector<Handler>;

// Ordered name/value pairs whose names may repeat (query strings, forms, headers). Lookups by `Get`/`All` are
// exact on the name unless stated otherwise.
class Values {
public:
    using Pair = std::pair<std::string, std::string>;

    Values() = default;
    Values(std::initializer_list<Pair> pairs) : items_(pairs) {}

    void Add(std::string name, std::string value) { items_.emplace_back(std::move(name), std::move(value)); }
    void Clear() { items_.clear(); }
    // Removes every pair named `name` (ASCII case-insensitively when `ignore_case`).
    void Remove(std::string_view name, bool ignore_case = false);

    // First value of `name`, or nullptr.
    const std::string* Find(std::string_view name) const;
    // First value of `name`, or "" when absent.
    std::string Get(std::string_view name) const;
    bool Has(std::string_view name) const { return Find(name) != nullptr; }
    // Every value of `name` in order of appearance.
    std::vector<std::string> All(std::string_view name) const;

    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    const std::vector<Pair>& items() const { return items_; }

private:
    std::vector<Pair> items_;
};

// One uploaded file of a multipart form. The content was streamed to `path`, a temporary file owned by the
// context and deleted after the request; a handler that wants to keep it must copy or move it away.
struct FormFile {
    std::string field;         // form field name
    std::string filename;      // client-side file name, reduced to its last path element (may still be "..")
    std::string content_type;  // the part's Content-Type, "application/octet-stream" when absent
    std::uint64_t size = 0;    // bytes
    std::string path;          // temporary file holding the content
    Values headers;            // every header of the part, names as sent
};

// Case-insensitive ASCII comparison, as header names need.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

class Context {
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // ---- the chain --------------------------------------------------------------------------------------------
    // Runs the remaining steps of the chain and returns when they are done, so a step can act before and after the
    // rest. A step that neither calls Next nor Abort lets the chain continue with the step after it.
    void Next();
    // Later steps do not run; steps already running finish normally.
    void Abort();
    bool IsAborted() const;
    // Abort and set the status (without a body).
    void AbortWithStatus(int status);

    // ---- where the chain runs ---------------------------------------------------------------------------------
    // The server runs the leading steps of a chain that are marked NonBlocking (engine.h) on its I/O thread, and
    // the rest on a worker. There, Next stops before the first step that may block and returns with Suspended()
    // true; the worker later continues the chain from that step. A non-blocking step that acts after Next
    // returns must check Suspended() and, when it is set, hand that work over with Defer.
    bool Suspended() const;
    // What a suspended step still has to do around the rest of the chain: on the worker, `around(c, rest)` runs in
    // place of the rest and must call `rest()` once (the steps' own order is kept: the innermost runs innermost).
    using Around = std::function<void(Context&, const std::function<void()>& rest)>;
    void Defer(Around around);
    // For a non-blocking step that finds it must block after all (a first load, a remote call): on the I/O
    // thread, suspends the chain so that this step runs again from its start on a worker, and returns true; the
    // step must then return at once without acting. Returns false (nothing changes) off the I/O thread.
    bool Offload();

    // ---- the request ------------------------------------------------------------------------------------------
    std::string_view Method() const;    // "GET", "POST", ...
    const std::string& Path() const;    // URL path, percent-decoded, as routed
    std::string_view RawPath() const;   // URL path exactly as received
    std::string_view Target() const;    // request target as received: path and query
    std::string_view RawQuery() const;  // text after '?', undecoded; "" when none
    // The route pattern that matched: the exact path, or the prefix of a static tree followed by "/*filepath".
    // Empty when nothing matched (404, redirects).
    const std::string& FullPath() const;
    int HttpVersion() const;  // 10 or 11

    // Decoded query parameters, in order, names may repeat ("+" reads as a space).
    const Values& QueryValues() const;
    std::string Query(std::string_view name) const { return QueryValues().Get(name); }
    std::optional<std::string> GetQuery(std::string_view name) const;
    std::string DefaultQuery(std::string_view name, std::string_view fallback) const;
    std::vector<std::string> QueryArray(std::string_view name) const { return QueryValues().All(name); }

    // Request header by name, case-insensitively; "" when absent. Repeated headers give the first one.
    std::string Header(std::string_view name) const;
    std::optional<std::string> GetHeader(std::string_view name) const;
    // All request headers in order of arrival.
    Values Headers() const;
    // Media type of the request without parameters, lower case ("application/json").
    std::string ContentType() const;

    // Peer address of the connection, without port.
    const std::string& RemoteIP() const;
    // Client address. When the peer is a trusted proxy (Engine::SetTrustedProxies), X-Forwarded-For is read from
    // the nearest hop back and the first address that is not itself a trusted proxy is taken (then X-Real-IP);
    // otherwise, or without those headers, the peer address.
    std::string ClientIP() const;

    // The request body. Bodies beyond the server's in-memory limit were spooled to a temporary file while they
    // arrived; Body() then reads that file into memory on first use, so prefer BodyPrefix/BodyFile for uploads.
    const std::string& Body() const;
    // At most `max_bytes` from the start of the body, without loading the rest.
    std::string BodyPrefix(std::size_t max_bytes) const;
    std::uint64_t BodySize() const;
    // Path of the spooled body, or "" when the body is held in memory.
    const std::string& BodyFile() const;

    // Parses the body as JSON into `out`. Returns "" on success, otherwise the error text ("EOF" for an empty
    // body, the parser's message for malformed text).
    std::string BindJSON(nlohmann::json& out) const;
    std::string BindJSON(nlohmann::ordered_json& out) const;

    // Form fields of an application/x-www-form-urlencoded or multipart/form-data body (parsed on first use;
    // multipart files are streamed to temporary files). Query parameters are not included.
    const Values& PostFormValues();
    std::string PostForm(std::string_view name) { return PostFormValues().Get(name); }
    std::optional<std::string> GetPostForm(std::string_view name);
    std::vector<std::string> PostFormArray(std::string_view name) { return PostFormValues().All(name); }
    // First uploaded file of a multipart field; nullptr when absent.
    const FormFile* GetFormFile(std::string_view field);
    // Every uploaded file, in order.
    const std::vector<FormFile>& FormFiles();
    // "" when the body was read as a form (or is not a form at all); otherwise why it could not be parsed.
    const std::string& FormError();

    // ---- per-request values ----------------------------------------------------------------------------------
    void Set(std::string key, std::any value);
    // Pointer to the stored value when `key` holds a T, otherwise nullptr.
    template <class T>
    const T* Get(std::string_view key) const {
        const std::any* v = FindValue(key);
        return v ? std::any_cast<T>(v) : nullptr;
    }
    bool Has(std::string_view key) const { return FindValue(key) != nullptr; }
    // Error notes attached by steps of the chain, joined in one text by ErrorsText ("Error #01: ...").
    void AddError(std::string message);
    const std::vector<std::string>& Errors() const;
    std::string ErrorsText() const;

    // ---- the answer ------------------------------------------------------------------------------------------
    // The status of the answer (200 unless set). Setting it does not count as writing.
    void Status(int status);
    int ResponseStatus() const;
    // Replaces every value of the answer header `name`; an empty value removes it.
    void SetHeader(std::string_view name, std::string_view value);
    void AddHeader(std::string_view name, std::string_view value);
    std::string ResponseHeader(std::string_view name) const;
    Values ResponseHeaders() const;

    // Each of these sets the whole answer, replacing what an earlier call wrote.
    void Data(int status, std::string_view content_type, std::string body);
    void String(int status, std::string text);  // text/plain; charset=utf-8
    // Compact JSON with <, >, & escaped as unicode escapes; application/json; charset=utf-8.
    void JSON(int status, const nlohmann::json& value);
    void JSON(int status, const nlohmann::ordered_json& value);
    // Renders a template loaded by Engine::LoadHTMLGlob; text/html; charset=utf-8. Throws std::runtime_error for
    // an unknown template name (the recovery step then answers 500).
    void HTML(int status, std::string_view name, const nlohmann::json& data);
    // Serves a regular file: content type by extension, Last-Modified and If-Modified-Since (304), single byte
    // ranges (206, 416), HEAD without body. A missing or unreadable file answers 404.
    void File(const std::string& path);
    // Downloads: as File or Data, with Content-Disposition: attachment naming `filename` (AttachmentDisposition)
    // and X-Content-Type-Options: nosniff, so a browser saves the answer instead of rendering it. FileAttachment
    // sends `content_type` when given, else the type of the path's extension.
    void FileAttachment(const std::string& path, std::string_view filename, std::string_view content_type = {});
    void DataAttachment(std::string_view filename, std::string_view content_type, std::string body);
    // Location header and status (301, 302, 303, 307 or 308); the location is sent as given.
    void Redirect(int status, std::string_view location);

    // True once one of the answer writers above (or AbortWithStatus) ran.
    bool Written() const;
    // Bytes of the answer body (for files: the bytes that will be sent).
    std::uint64_t ResponseSize() const;
    // The first `max_bytes` of the answer body; reads them from the file for file answers.
    std::string ResponseBody(std::size_t max_bytes = static_cast<std::size_t>(-1)) const;
    // Drops whatever was written; status back to 200, headers cleared.
    void ResetResponse();

    struct State;  // server-side request and answer storage (context.cpp)
    State& state() { return *state_; }
    const State& state() const { return *state_; }

private:
    const std::any* FindValue(std::string_view key) const;
    std::unique_ptr<State> state_;
};

}  // namespace http
