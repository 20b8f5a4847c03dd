/*
 * Keeps one request's data, its place in the handler chain and the answer being built in a single
 * State object, which the methods here read and change. Next walks the chain by an index in that
 * state; Abort moves the index out of reach, and Offload moves it back so that a worker can repeat
 * the step. The query, the form and a spooled body are processed on first use and kept behind
 * flags, so later calls return the stored result. Writers put the answer either in memory or in an
 * open file descriptor with an offset and a length, and the descriptor wins when both could apply.
 */
#include "platform/http/context.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/http/engine.h"
#include "platform/http/files.h"
#include "platform/http/internal.h"
#include "platform/http/multipart.h"
#include "platform/http/url.h"
#include "platform/json/writer.h"
#include "platform/text/text.h"

namespace http {

namespace {
// 10 << 20 is 10,485,760 bytes; a body of exactly that size is still parsed, since PostFormValues
// refuses only larger ones.
constexpr std::uint64_t kMaxUrlencodedFormBytes = 10 << 20;
}  // namespace

// Folds A to Z only, without consulting the locale; other bytes must match exactly. The size check
// comes first so that indexing b by a's length stays in range.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// ---- Values ------------------------------------------------------------------------------------------------------

const std::string* Values::Find(std::string_view name) const {
    // The result points into items_, so it must not be used after pairs are added or removed.
    for (const auto& [k, v] : items_)
        if (k == name) return &v;
    return nullptr;
}

// An absent name and an empty value look the same here; Find tells them apart.
std::string Values::Get(std::string_view name) const {
    const std::string* v = Find(name);
    return v ? *v : std::string();
}

// The remaining pairs keep their relative order, which callers that read repeated names depend on.
void Values::Remove(std::string_view name, bool ignore_case) {
    std::erase_if(items_,
                  [&](const Pair& p) { return ignore_case ? EqualsIgnoreCase(p.first, name) : p.first == name; });
}

std::vector<std::string> Values::All(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : items_)
        if (k == name) out.push_back(v);
    return out;
}

// ---- State -------------------------------------------------------------------------------------------------------

TempFiles& TempFiles::operator=(TempFiles&& other) noexcept {
    // Without this test a self-move would unlink the object's own files.
    if (this != &other) {
        RemoveAll();
        paths_ = std::move(other.paths_);
        // Leaves the source with no paths, so a later RemoveAll on it cannot delete files that now
        // belong to this object.
        other.paths_.clear();
    }
    return *this;
}

// Results of unlink are ignored, so a path that a handler has already moved away does no harm.
// Clearing the list makes a second call do nothing.
void TempFiles::RemoveAll() noexcept {
    for (const auto& f : paths_) ::unlink(f.c_str());
    paths_.clear();
}

namespace {

// Buffers above this size are let go between requests rather than kept for the next one.
constexpr std::size_t kKeptBufferBytes = 1 << 20;

// `buffer` emptied, keeping its allocation when that is not above `limit` bytes.
std::string Emptied(std::string& buffer, std::size_t limit) {
    std::string kept = std::move(buffer);
    // Capacity is tested, not length: a buffer that once grew to 5 MiB is freed even if it last
    // held ten bytes.
    if (kept.capacity() > limit) return std::string();
    kept.clear();
    return kept;
}

// Clearing keeps the vector's slots but destroys the strings in them, so no size limit is applied
// here.
Values Emptied(Values& values) {
    Values kept = std::move(values);
    kept.Clear();
    return kept;
}

}  // namespace

void Context::State::Reset() {
    // The buffers every request fills keep their allocation, emptied; every other field is constructed afresh.
    std::string body_buffer = Emptied(body, kKeptBufferBytes);
    std::string answer_buffer = Emptied(resp_body, kKeptBufferBytes);
    Values header_buffer = Emptied(headers);
    Values answer_header_buffer = Emptied(resp_headers);
    // Replaces just the RequestState part, so members that State declares itself are untouched.
    // The four buffers have to be moved out before this assignment and put back after it, or their
    // allocations would be lost.
    static_cast<RequestState&>(*this) = RequestState{};
    body = std::move(body_buffer);
    resp_body = std::move(answer_buffer);
    headers = std::move(header_buffer);
    resp_headers = std::move(answer_header_buffer);
}

bool SetTarget(Context::State& s, std::string_view target) {
    s.target.assign(target);
    std::string_view t = s.target;
    std::size_t start = 0;
    if (!t.empty() && t[0] != '/') {
        // absolute-form: scheme://authority/path?query
        std::size_t scheme = t.find("://");
        // A target that neither starts with '/' nor contains "://", such as "*", is refused here.
        if (scheme == std::string_view::npos) return false;
        std::size_t slash = t.find_first_of("/?", scheme + 3);
        if (slash == std::string_view::npos) {
            start = t.size();
        } else {
            start = slash;
        }
    }
    std::size_t q = t.find('?', start);
    s.raw_path_pos = start;
    s.raw_path_len = (q == std::string_view::npos ? t.size() : q) - start;
    // npos means there was no '?'. For "/a?" the position equals the target's size, which is still
    // a valid start for substr and gives an empty query.
    s.query_pos = q == std::string_view::npos ? std::string::npos : q + 1;
    std::string_view raw = t.substr(start, s.raw_path_len);
    if (raw.find('%') == std::string_view::npos) {
        s.path.assign(raw);
    } else {
        // Decoding comes after the split at '?', so an encoded "%3F" stays part of the path
        // instead of starting a query.
        auto decoded = text::PercentDecodeStrict(raw, false);
        if (!decoded) return false;
        s.path = std::move(*decoded);
    }
    if (s.path.empty()) s.path = "/";
    return s.path[0] == '/';
}

// ---- Context -----------------------------------------------------------------------------------------------------

Context::Context() : state_(std::make_unique<State>()) {}
// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
Context::~Context() = default;

// Nested calls share one index, so a step is not repeated when control returns to an outer call.
// With steps A, B, C, A at index 0 calls Next, which runs B at 1 and C at 2 and stops at 3; the
// outer loop then moves to 4 and stops too.
void Context::Next() {
    State& s = *state_;
    ++s.index;
    while (s.chain && s.index < s.chain->size()) {
        // With an inline_limit of 2, steps 0 and 1 run here; on reaching 2 the index goes back to
        // 1, and the worker's Next raises it to 2 again.
        if (s.index >= s.inline_limit) {
            // Left for a worker: it resumes with Next, which steps onto this same step again.
            s.suspended = true;
            --s.index;
            return;
        }
        (*s.chain)[s.index](*this);
        // Must come before the increment: a step that called Offload has already set the index
        // back, so continuing would run that same step again on this thread.
        if (s.suspended) return;
        ++s.index;
    }
}

bool Context::Suspended() const { return state_->suspended; }

void Context::Defer(Around around) { state_->deferred.push_back(std::move(around)); }

bool Context::Offload() {
    State& s = *state_;
    // The abort test matters because stepping back from kAbortIndex would undo the abort.
    if (s.inline_limit == State::kNoLimit || s.index >= kAbortIndex) return false;
    s.suspended = true;
    // Assumes the index still belongs to the calling step, so Offload has to be called before that
    // step calls Next.
    --s.index;
    return true;
}

void Context::Abort() { state_->index = kAbortIndex; }
// Compares with >= because Next still increments the index after the step that aborted returns.
bool Context::IsAborted() const { return state_->index >= kAbortIndex; }
void Context::AbortWithStatus(int status) {
    state_->status = status;
    // Makes Written() report an answer although no writer has run.
    state_->written = true;
    Abort();
}

std::string_view Context::Method() const { return state_->method; }
const std::string& Context::Path() const { return state_->path; }
// The view points into the stored target and dies when that string is replaced.
std::string_view Context::RawPath() const {
    return std::string_view(state_->target).substr(state_->raw_path_pos, state_->raw_path_len);
}
std::string_view Context::Target() const { return state_->target; }
std::string_view Context::RawQuery() const {
    // substr would throw for npos. Callers cannot tell a missing '?' from an empty query by the
    // result.
    if (state_->query_pos == std::string::npos) return {};
    return std::string_view(state_->target).substr(state_->query_pos);
}
const std::string& Context::FullPath() const { return state_->full_path; }
int Context::HttpVersion() const { return state_->version; }

const Values& Context::QueryValues() const {
    State& s = *state_;
    // Parsing happens once per request. The text ParseQuery returns is not kept here, whereas
    // PostFormValues stores it in form_error.
    if (!s.query_parsed) {
        s.query_parsed = true;
        ParseQuery(RawQuery(), s.query, s.max_form_fields);
    }
    return s.query;
}

std::optional<std::string> Context::GetQuery(std::string_view name) const {
    const std::string* v = QueryValues().Find(name);
    if (!v) return std::nullopt;
    return *v;
}

// The fallback stands in for an absent name only: "?page=" gives "", not the fallback.
std::string Context::DefaultQuery(std::string_view name, std::string_view fallback) const {
    const std::string* v = QueryValues().Find(name);
    return v ? *v : std::string(fallback);
}

std::string Context::Header(std::string_view name) const {
    for (const auto& [k, v] : state_->headers)
        if (EqualsIgnoreCase(k, name)) return v;
    return {};
}

// Unlike Header, this separates an absent header from one sent empty; ServeOpenFile relies on
// presence alone for If-None-Match.
std::optional<std::string> Context::GetHeader(std::string_view name) const {
    for (const auto& [k, v] : state_->headers)
        if (EqualsIgnoreCase(k, name)) return v;
    return std::nullopt;
}

Values Context::Headers() const { return state_->headers; }

std::string Context::ContentType() const {
    // " Application/JSON ; charset=utf-8" is cut at the semicolon, trimmed on both sides and
    // lowered to "application/json". A missing header gives "".
    std::string v = Header("Content-Type");
    std::size_t semi = v.find(';');
    if (semi != std::string::npos) v.resize(semi);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
    std::size_t b = 0;
    while (b < v.size() && (v[b] == ' ' || v[b] == '\t')) ++b;
    v.erase(0, b);
    return text::AsciiLower(v);
}

const std::string& Context::RemoteIP() const { return state_->remote_ip; }

std::string Context::ClientIP() const {
    const State& s = *state_;
    // Forwarding headers can be written by any client, so they count only when the direct peer is
    // a trusted proxy.
    if (!s.engine || !s.engine->IsTrustedProxy(s.remote_ip)) return s.remote_ip;
    auto trim = [](std::string_view x) {
        while (!x.empty() && (x.front() == ' ' || x.front() == '\t')) x.remove_prefix(1);
        while (!x.empty() && (x.back() == ' ' || x.back() == '\t')) x.remove_suffix(1);
        return std::string(x);
    };
    // Walk X-Forwarded-For from the nearest hop back; the first address not itself a trusted proxy is the client.
    std::string xff = Header("X-Forwarded-For");
    if (!xff.empty()) {
        std::vector<std::string> hops;
        std::size_t i = 0;
        // The <= lets a trailing comma yield a final empty hop: "a," becomes "a" and "".
        while (i <= xff.size()) {
            std::size_t comma = xff.find(',', i);
            if (comma == std::string::npos) comma = xff.size();
            hops.push_back(trim(std::string_view(xff).substr(i, comma - i)));
            i = comma + 1;
        }
        for (std::size_t k = hops.size(); k-- > 0;) {
            // An empty hop ends the walk, and X-Real-IP or the peer address is used instead.
            if (hops[k].empty()) break;
            // For "c, p1, p2" with p1 and p2 trusted, the walk passes both and returns c. If every
            // hop is trusted, the leftmost one is returned.
            if (k == 0 || !s.engine->IsTrustedProxy(hops[k])) return hops[k];
        }
    }
    std::string real = trim(Header("X-Real-IP"));
    if (!real.empty()) return real;
    return s.remote_ip;
}

const std::string& Context::Body() const {
    State& s = *state_;
    if (!s.body_file.empty() && !s.body_loaded) {
        // Set before the file is opened, so a failed open leaves an empty body and is not tried
        // again. Once set, BodyPrefix and PostFormValues use the memory copy too.
        s.body_loaded = true;
        s.body.clear();
        if (const std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(s.body_file.c_str(), "rb"), std::fclose);
            f) {
            s.body.resize(s.body_size);
            std::size_t n = std::fread(s.body.data(), 1, s.body.size(), f.get());
            // Cuts the string to what was read, so a short read leaves no zero bytes at the end.
            s.body.resize(n);
        }
    }
    return s.body;
}

std::string Context::BodyPrefix(std::size_t max_bytes) const {
    const State& s = *state_;
    if (s.body_file.empty() || s.body_loaded) return s.body.substr(0, max_bytes);
    std::string out;
    const fsfd::UniqueFd fd(::open(s.body_file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return out;
    // Bounding by the body's size keeps a huge max_bytes from allocating that much memory.
    std::uint64_t want = std::min<std::uint64_t>(max_bytes, s.body_size);
    out.resize(want);
    std::size_t got = 0;
    while (got < want) {
        ssize_t n = ::pread(fd.get(), out.data() + got, want - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        // Stops at an error or an early end of file; the bytes read so far are still returned.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

std::uint64_t Context::BodySize() const { return state_->body_size; }
const std::string& Context::BodyFile() const { return state_->body_file; }

namespace {
template <class Json>
std::string BindJSONImpl(const std::string& body, Json& out) {
    // A body of nothing but JSON whitespace counts as empty and is reported as "EOF" without
    // calling the parser.
    bool blank = true;
    for (char c : body)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            blank = false;
            break;
        }
    if (blank) return "EOF";
    try {
        // The assignment happens after parsing succeeds, so a malformed body leaves `out` as it
        // was.
        out = Json::parse(body);
    } catch (const nlohmann::json::parse_error& e) {
        // The parser's own text names its library and error numbers: a client learns only where the body broke.
        return "the body is not valid JSON (at byte " + std::to_string(e.byte) + ")";
    } catch (const std::exception&) {
        // Only parse_error carries a byte position, so other failures get the message without one.
        return "the body is not valid JSON";
    }
    return {};
}
}  // namespace

std::string Context::BindJSON(nlohmann::json& out) const { return BindJSONImpl(Body(), out); }
std::string Context::BindJSON(nlohmann::ordered_json& out) const { return BindJSONImpl(Body(), out); }

const Values& Context::PostFormValues() {
    State& s = *state_;
    if (s.form_parsed) return s.form;
    // Set before any of the early returns, so a failed parse is not repeated and its form_error
    // stays in place.
    s.form_parsed = true;
    std::string type = ContentType();
    if (type == "application/x-www-form-urlencoded") {
        // Such a form is read into memory whole: bound it (files belong in multipart bodies).
        if (s.body_size > kMaxUrlencodedFormBytes) {
            s.form_error = "form body too large (over " + std::to_string(kMaxUrlencodedFormBytes) + " bytes)";
            return s.form;
        }
        s.form_error = ParseQuery(Body(), s.form, s.max_form_fields);
        return s.form;
    }
    if (type != "multipart/form-data") return s.form;
    // Takes the raw header because ContentType has dropped the parameters, and the boundary is one
    // of them.
    auto boundary = MultipartBoundary(Header("Content-Type"));
    if (!boundary) {
        s.form_error = "multipart: missing or invalid boundary";
        return s.form;
    }
    MultipartLimits limits;
    limits.max_parts = s.max_form_fields;
    MultipartReader reader(*boundary, s.temp_dir, limits);
    bool ok = true;
    // A body already in memory is fed in one piece; a spooled one goes through in 256 KiB chunks,
    // so a large upload is not held in memory whole.
    if (s.body_file.empty() || s.body_loaded) {
        ok = reader.Feed(s.body);
    } else {
        const fsfd::UniqueFd fd(::open(s.body_file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) {
            s.form_error = "cannot read the request body: " + std::string(std::strerror(errno));
            return s.form;
        }
        std::string chunk(256 << 10, '\0');
        while (ok) {
            ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            ok = reader.Feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
        }
    }
    if (ok) ok = reader.Finish();
    // On failure nothing is taken from the reader, so form and files are left unfilled and
    // form_error holds the reason.
    if (!ok) {
        s.form_error = reader.error();
        return s.form;
    }
    MultipartForm form = reader.Take();
    s.form = std::move(form.fields);
    s.files = std::move(form.files);
    // Registers each upload for removal; without this nothing in the context would know that the
    // file has to be deleted.
    for (const auto& f : s.files) s.temp_files.Add(f.path);
    return s.form;
}

std::optional<std::string> Context::GetPostForm(std::string_view name) {
    const std::string* v = PostFormValues().Find(name);
    if (!v) return std::nullopt;
    return *v;
}

// Triggers the form parse if needed. The name must match exactly, case included, and the pointer
// refers to an element of the stored file list.
const FormFile* Context::GetFormFile(std::string_view field) {
    PostFormValues();
    for (const auto& f : state_->files)
        if (f.field == field) return &f;
    return nullptr;
}

const std::vector<FormFile>& Context::FormFiles() {
    PostFormValues();
    return state_->files;
}

const std::string& Context::FormError() {
    // Parsing has to run first, or the error would be empty merely because nobody had read the
    // form yet.
    PostFormValues();
    return state_->form_error;
}

// An existing key is overwritten in place, so a pointer obtained earlier through Get for that key
// must not be used afterwards.
void Context::Set(std::string key, std::any value) {
    for (auto& [k, v] : state_->keys)
        if (k == key) {
            v = std::move(value);
            return;
        }
    state_->keys.emplace_back(std::move(key), std::move(value));
}

const std::any* Context::FindValue(std::string_view key) const {
    for (const auto& [k, v] : state_->keys)
        if (k == key) return &v;
    return nullptr;
}

void Context::AddError(std::string message) { state_->errors.push_back(std::move(message)); }
const std::vector<std::string>& Context::Errors() const { return state_->errors; }
std::string Context::ErrorsText() const {
    std::string out;
    // Fifteen characters fit beside the terminator, enough for a six-digit number. The second note
    // "x" becomes "Error #02: x" and a line break.
    char num[16];
    for (std::size_t i = 0; i < state_->errors.size(); ++i) {
        std::snprintf(num, sizeof num, "Error #%02zu: ", i + 1);
        out += num;
        out += state_->errors[i];
        out += '\n';
    }
    return out;
}

// ---- answer ------------------------------------------------------------------------------------------------------

void Context::Status(int status) { state_->status = status; }
int Context::ResponseStatus() const { return state_->status; }

void Context::SetHeader(std::string_view name, std::string_view value) {
    // The old pair is destroyed before the new one is built, so neither argument may be a view
    // into the answer's own headers.
    state_->resp_headers.Remove(name, true);
    if (!value.empty()) state_->resp_headers.Add(std::string(name), std::string(value));
}

// Keeps existing values, as a header like Set-Cookie needs when it is sent several times.
void Context::AddHeader(std::string_view name, std::string_view value) {
    state_->resp_headers.Add(std::string(name), std::string(value));
}

std::string Context::ResponseHeader(std::string_view name) const {
    for (const auto& [k, v] : state_->resp_headers)
        if (EqualsIgnoreCase(k, name)) return v;
    return {};
}

Values Context::ResponseHeaders() const { return state_->resp_headers; }

void Context::Data(int status, std::string_view content_type, std::string body) {
    State& s = *state_;
    // An earlier file answer has to go, because ResponseSize and ResponseBody prefer an open
    // descriptor to resp_body.
    s.CloseFile();
    s.status = status;
    // An empty type leaves any Content-Type already set in place, rather than removing it as
    // SetHeader would.
    if (!content_type.empty()) SetHeader("Content-Type", content_type);
    s.resp_body = std::move(body);
    s.written = true;
}

void Context::String(int status, std::string text) { Data(status, "text/plain; charset=utf-8", std::move(text)); }

void Context::JSON(int status, const nlohmann::json& value) {
    Data(status, "application/json; charset=utf-8", jsonw::Dump(value));
}

void Context::JSON(int status, const nlohmann::ordered_json& value) {
    Data(status, "application/json; charset=utf-8", jsonw::Dump(value));
}

void Context::HTML(int status, std::string_view name, const nlohmann::json& data) {
    if (!state_->engine) throw std::runtime_error("html: no engine serves this request");
    // Rendering comes before Data, so a template error leaves the earlier answer unchanged.
    std::string page = state_->engine->RenderHTML(name, data);
    Data(status, "text/html; charset=utf-8", std::move(page));
}

void Context::File(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. ServeOpenFile then turns away anything that is
    // not a regular file.
    fsfd::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        String(404, "404 page not found");
        return;
    }
    ServeOpenFile(*this, std::move(fd), path);
}

namespace {

void AttachmentHeaders(Context& c, std::string_view filename) {
    c.SetHeader("Content-Disposition", AttachmentDisposition(filename));
    c.SetHeader("X-Content-Type-Options", "nosniff");
}

}  // namespace

void Context::FileAttachment(const std::string& path, std::string_view filename, std::string_view content_type) {
    AttachmentHeaders(*this, filename);
    // File keeps a type already set; it chooses one by the extension otherwise.
    SetHeader("Content-Type", content_type);
    File(path);
}

void Context::DataAttachment(std::string_view filename, std::string_view content_type, std::string body) {
    AttachmentHeaders(*this, filename);
    Data(200, content_type, std::move(body));
}

void Context::Redirect(int status, std::string_view location) {
    // Accepts 300 to 308, and 201, whose Location names the created resource. Anything else throws
    // before the answer is touched.
    if ((status < 300 || status > 308) && status != 201)
        throw std::invalid_argument("redirect with status " + std::to_string(status));
    State& s = *state_;
    s.CloseFile();
    s.resp_body.clear();
    s.status = status;
    SetHeader("Location", location);
    s.written = true;
}

bool Context::Written() const { return state_->written; }

std::uint64_t Context::ResponseSize() const {
    return state_->resp_fd ? state_->resp_file_length : state_->resp_body.size();
}

std::string Context::ResponseBody(std::size_t max_bytes) const {
    const State& s = *state_;
    if (!s.resp_fd) return s.resp_body.substr(0, max_bytes);
    std::uint64_t want = std::min<std::uint64_t>(max_bytes, s.resp_file_length);
    std::string out(want, '\0');
    std::size_t got = 0;
    while (got < want) {
        // pread takes an explicit offset and does not move the descriptor's position. For a range
        // starting at 100, the first read begins at byte 100 of the file.
        ssize_t n =
            ::pread(s.resp_fd.get(), out.data() + got, want - got, static_cast<off_t>(s.resp_file_offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

void Context::ResetResponse() { state_->ResetAnswer(); }

// ---- files -------------------------------------------------------------------------------------------------------

void ServeOpenFile(Context& c, fsfd::UniqueFd fd, std::string_view name, const struct stat* known) {
    Context::State& s = c.state();
    struct stat st {};
    if (known) {
        st = *known;
    } else if (::fstat(fd.get(), &st) != 0) {
        // A failed fstat is treated as "not a regular file" and so ends in the 404 below.
        st.st_mode = 0;
    }
    if (!S_ISREG(st.st_mode)) {
        c.String(404, "404 page not found");
        return;
    }
    s.CloseFile();
    s.resp_body.clear();
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::time_t mtime = st.st_mtime;
    const bool get_or_head = s.method == "GET" || s.method == "HEAD";
    if (mtime > 0) c.SetHeader("Last-Modified", FormatHttpDate(mtime));
    if (get_or_head && mtime > 0) {
        if (auto ius = c.GetHeader("If-Unmodified-Since")) {
            auto t = ParseHttpDate(*ius);
            // An unparsable date is ignored. Both sides are whole seconds, so a file whose time
            // equals the header's date passes.
            if (t && mtime > *t) {
                c.Data(412, "", {});
                return;
            }
        }
        // If-None-Match takes precedence under HTTP: when present, the If-Modified-Since date is
        // not consulted.
        if (!c.GetHeader("If-None-Match")) {
            if (auto ims = c.GetHeader("If-Modified-Since")) {
                auto t = ParseHttpDate(*ims);
                if (t && mtime <= *t) {
                    // Removed explicitly, because Data with an empty type would keep a type the
                    // handler had set.
                    c.SetHeader("Content-Type", "");
                    c.Data(304, "", {});
                    return;
                }
            }
        }
    }
    if (c.ResponseHeader("Content-Type").empty()) c.SetHeader("Content-Type", ContentTypeForPath(name));
    c.SetHeader("Accept-Ranges", "bytes");

    int status = 200;
    std::uint64_t offset = 0, length = size;
    auto range_header = c.GetHeader("Range");
    if (range_header && get_or_head) {
        bool honour = true;
        if (auto if_range = c.GetHeader("If-Range")) {
            auto t = ParseHttpDate(*if_range);
            // The range is honoured only when If-Range is a date equal to the file's time;
            // otherwise the whole file goes out with 200, so a client does not join pieces of two
            // versions.
            honour = t && *t == mtime;
        }
        if (honour) {
            ByteRange r = ParseRange(*range_header, size);
            if (r.kind == ByteRange::kUnsatisfiable) {
                c.SetHeader("Content-Range", "bytes */" + std::to_string(size));
                c.String(416, "invalid range: failed to overlap");
                return;
            }
            // A result of neither kind leaves status, offset and length at their defaults, which
            // means the whole file.
            if (r.kind == ByteRange::kSatisfiable) {
                status = 206;
                offset = r.start;
                length = r.length;
                // The last position is inclusive, hence the minus one: start 0 and length 100 of a
                // 1000-byte file give "bytes 0-99/1000".
                c.SetHeader("Content-Range", "bytes " + std::to_string(r.start) + "-" +
                                                 std::to_string(r.start + r.length - 1) + "/" + std::to_string(size));
            }
        }
    }
    s.status = status;
    s.written = true;
    // Small answers are copied into memory and the descriptor closes on return. HEAD skips the
    // copy whatever the length and records just the descriptor and the range.
    if (length <= kInlineFileBytes && s.method != "HEAD") {
        s.resp_body.resize(length);
        std::size_t got = 0;
        while (got < length) {
            ssize_t n = ::pread(fd.get(), s.resp_body.data() + got, length - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // If the file shrank after its size was taken, the body is cut to the bytes actually read.
        s.resp_body.resize(got);
        return;
    }
    // Ownership passes to the state, where CloseFile releases it if a later writer replaces this
    // answer.
    s.resp_fd = std::move(fd);
    s.resp_file_offset = offset;
    s.resp_file_length = length;
}

}  // namespace http
