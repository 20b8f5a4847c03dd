/*
 * Serves HTTP requests one after another on a single socket, as a chain of asynchronous steps
 * whose completion handlers start the next step. A request passes from ReadHeader through OnHeader
 * and, if it has a body, ReadBody and OnBody to Dispatch, which runs the handlers on the I/O
 * thread or in a worker. BuildHead then turns the answer into header text, Write sends it, and
 * Finish reads the next request or closes. The request and its answer share ctx_, which must stay
 * untouched until the answer is sent. Completion handlers hold a shared_ptr, so the connection
 * outlives its pending operations.
 */
#include "platform/http/internal/connection.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/http/engine.h"
#include "platform/http/files.h"
#include "platform/log/stdout_writer.h"
#include "platform/fs/write_all.h"

namespace http {
namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

constexpr std::size_t kChunk = 64 << 10;

// The Date header, formatted once per second.
void AppendDate(std::string& out) {
    // Kept per thread, since both I/O threads and workers build heads; no lock is needed. The
    // initial 0 differs from the present time, so a thread's first call formats the text.
    thread_local std::time_t cached = 0;
    thread_local std::string text;
    std::time_t now = std::time(nullptr);
    if (now != cached) {
        cached = now;
        text = FormatHttpDate(now);
    }
    out += text;
}

// The unsigned conversion makes bytes from 0x80 up fail the upper bound instead of passing as
// negative numbers. NUL must be excluded before strchr, which would find the string's terminator.
bool IsTokenChar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f && !std::strchr("()<>@,;:\\\"/[]?={}", c);
}

// Guesses a type from at most the first 512 bytes. An HTML opening after white space wins, in any
// letter case; otherwise one control byte outside the usual text ones, such as NUL, means binary.
// Bytes from 0x80 up count as text, so UTF-8 passes.
std::string_view DefaultContentType(std::string_view body) {
    std::string_view head = body.substr(0, 512);
    std::size_t i = 0;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
    auto starts = [&](std::string_view p) {
        if (head.size() - i < p.size()) return false;
        return EqualsIgnoreCase(head.substr(i, p.size()), p);
    };
    if (starts("<!doctype html") || starts("<html") || starts("<head") || starts("<body"))
        return "text/html; charset=utf-8";
    for (unsigned char c : head)
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1b) || c == 0x7f)
            return "application/octet-stream";
    return "text/plain; charset=utf-8";
}

}  // namespace

// ---- RequestParser -----------------------------------------------------------------------------------------------

void RequestParser::on_request_impl(bhttp::verb, std::string_view method, std::string_view t, int version,
                                    beast::error_code&) {
    state_.method.assign(method);
    // Only stored here; OnHeader hands it to SetTarget once the header is complete and answers 400
    // if that fails.
    target.assign(t);
    state_.version = version;
}

void RequestParser::on_response_impl(int, std::string_view, int, beast::error_code& ec) {
    ec = bhttp::error::bad_version;
}

void RequestParser::on_field_impl(bhttp::field f, std::string_view name, std::string_view value,
                                  beast::error_code& ec) {
    // Counted before the comparison: with a limit of 100, the 100th field is accepted and the
    // 101st stops the parse.
    if (++fields_ > limits_.max_fields) {
        refusal = 431;
        ec = bhttp::error::header_limit;
        return;
    }
    // The first Content-Type is the one the handlers see (Context::ContentType).
    if (f == bhttp::field::content_type && !saw_content_type_) {
        saw_content_type_ = true;
        // Parameters are cut off before comparing: "multipart/form-data ; boundary=x" becomes
        // "multipart/form-data". Without a semicolon, find returns npos and the whole value is
        // kept.
        std::string_view type = value.substr(0, value.find(';'));
        while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
        while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
        // Raises the limit for uploads while the header is still being parsed, before any body
        // byte reaches the sink.
        if (EqualsIgnoreCase(type, "multipart/form-data")) body_limit(limits_.upload_body_bytes);
    }
    state_.headers.Add(std::string(name), std::string(value));
}

// Checks, once all fields are known, that the body's length can be read in one way only. Codings
// are gathered from every Transfer-Encoding field, because a list may be spread over repeated
// fields.
void RequestParser::on_header_impl(beast::error_code& ec) {
    bool has_length = false;
    std::vector<std::string_view> codings;
    for (const auto& [k, v] : state_.headers) {
        if (EqualsIgnoreCase(k, "Content-Length")) has_length = true;
        if (!EqualsIgnoreCase(k, "Transfer-Encoding")) continue;
        std::string_view rest = v;
        // "gzip, chunked" gives "gzip" and "chunked". An empty item counts as well, so "chunked,"
        // yields two codings and is refused below.
        while (true) {
            std::size_t comma = rest.find(',');
            std::string_view item = rest.substr(0, comma);
            while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
            codings.push_back(item);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    if (codings.empty()) return;
    const bool only_chunked = codings.size() == 1 && EqualsIgnoreCase(codings[0], "chunked");
    // With both a length and chunked coding, two readers of the same bytes could disagree on where
    // the body ends, and the rest would be taken for another request. HTTP/1.0 has no
    // Transfer-Encoding.
    if (!only_chunked || has_length || state_.version < 11) {
        refusal = 400;
        ec = bhttp::error::bad_transfer_encoding;
    }
}

std::size_t RequestParser::on_body_impl(std::string_view body, beast::error_code& ec) {
    // A false result from the sink becomes io_error, which OnBody answers with 500, unlike errors
    // of the client or the network.
    if (!sink_(body)) ec = boost::system::errc::make_error_code(boost::system::errc::io_error);
    return body.size();
}

// Receives chunk contents without their framing, so chunked and plain bodies reach the same sink
// in the same form.
std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, std::string_view body, beast::error_code& ec) {
    if (!sink_(body)) ec = boost::system::errc::make_error_code(boost::system::errc::io_error);
    return body.size();
}

// ---- Connection --------------------------------------------------------------------------------------------------

Connection::Connection(Server::Impl& srv, Shard& shard, tcp::socket socket, std::string remote_ip)
    : srv_(srv), shard_(shard), socket_(std::move(socket)), remote_ip_(std::move(remote_ip)) {}

Connection::~Connection() {
    // The last request's files go before the server hears that the connection is gone: a drain may end the process.
    ctx_.state().Reset();
    // Closed by hand because members are destroyed only after this body, which would be after
    // ConnectionGone.
    spool_fd_.reset();
    {
        std::lock_guard lock(shard_.mu);
        shard_.conns.erase(this);
    }
    srv_.ConnectionGone();
}

void Connection::Start() {
    {
        std::lock_guard lock(shard_.mu);
        // weak_from_this works only once a shared_ptr owns the object, so registration cannot move
        // into the constructor. A strong pointer here would keep the connection alive and its
        // destructor, which erases the entry, would never run.
        shard_.conns.emplace(this, weak_from_this());
    }
    ReadHeader();
}

void Connection::CloseIfIdle() {
    if (phase_ != Phase::kIdle || !served_ || buffer_.size() != 0) return;
    boost::system::error_code ec;
    // Bytes already waiting in the socket are probably the next request, so the connection is left
    // open to serve it.
    if (socket_.available(ec) != 0 && !ec) return;
    Close();
}

void Connection::ReadHeader() {
    ctx_.state().Reset();
    // During a drain only a connection that has been served and holds nothing more is closed here; a new one
    // still gets its first request.
    if (srv_.draining.load() && served_ && buffer_.size() == 0) return Close();
    // The buffer may already hold the start of a pipelined request; marking it as reading keeps
    // CloseIfIdle away.
    phase_ = buffer_.size() == 0 ? Phase::kIdle : Phase::kReading;
    // A parser handles one message only, so each request gets a fresh one. The buffer is kept, as
    // it may hold bytes beyond the previous request.
    parser_.emplace(ctx_.state(), sink_,
                    RequestParser::Limits{srv_.opt.max_header_fields, srv_.opt.max_memory_body_bytes,
                                          srv_.opt.max_body_bytes});
    // Clamped because a plain cast would wrap: 5 GiB would turn into a limit of 1 GiB.
    parser_->header_limit(static_cast<std::uint32_t>(
        std::min<std::size_t>(srv_.opt.max_header_bytes, std::numeric_limits<std::uint32_t>::max())));
    // Armed before the first byte arrives, so this limit also covers the idle wait between
    // requests.
    ExpireAfter(srv_.opt.read_header_timeout);
    bhttp::async_read_header(socket_, buffer_, *parser_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
}

void Connection::OnHeader(beast::error_code ec) {
    if (phase_ == Phase::kClosed) return;
    if (ec) {
        // The parser's own refusal is tested first, so that a framing error gets its 400 whatever
        // error code came with it.
        if (parser_->refusal == 400) return Refuse(400, "400 Bad Request");
        if (ec == bhttp::error::header_limit) return Refuse(431, "431 Request Header Fields Too Large");
        if (ec == bhttp::error::body_limit) return Refuse(413, "413 Request Entity Too Large");
        // These mean the connection ended or timed out, so there is nobody to answer. What remains
        // is malformed input.
        if (ec == bhttp::error::end_of_stream || ec == net::error::eof || ec == beast::error::timeout ||
            ec == net::error::operation_aborted || ec == net::error::connection_reset ||
            ec.category() == boost::system::system_category() || ec.category() == net::error::get_misc_category())
            return Close();
        return Refuse(400, "400 Bad Request");
    }
    served_ = true;
    phase_ = Phase::kReading;
    // The header's time limit must not run on while the handlers work.
    deadline_ = kNever;
    Context::State& s = ctx_.state();
    if (!SetTarget(s, parser_->target)) return Refuse(400, "400 Bad Request");
    s.keep_alive = parser_->keep_alive();
    s.remote_ip = remote_ip_;
    s.engine = &srv_.engine;
    s.temp_dir = srv_.temp_dir;
    s.max_form_fields = srv_.opt.max_form_fields;
    if (parser_->is_done()) return Dispatch();

    const std::string* expect = nullptr;
    for (const auto& [k, v] : s.headers)
        if (EqualsIgnoreCase(k, "Expect")) expect = &v;
    // Such a client may hold the body back until it sees this interim answer, so reading starts
    // only after it is written. The text is static because the buffer must outlive the
    // asynchronous write.
    if (expect && s.version >= 11 && EqualsIgnoreCase(*expect, "100-continue")) {
        static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        ExpireAfter(srv_.opt.write_timeout);
        net::async_write(socket_, net::buffer(kContinue),
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) return self->Close();
                             self->deadline_ = kNever;
                             self->ReadBody();
                         });
        return;
    }
    ReadBody();
}

// The body must arrive within the body limit, plus one second for every `body_min_rate` bytes received (see
// AppendBody): a client that trickles a byte now and then is cut, a long upload at a fair rate is not.
void Connection::ReadBody() {
    ExpireAfter(srv_.opt.body_timeout);
    bhttp::async_read(socket_, buffer_, *parser_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnBody(ec); });
}

void Connection::OnBody(beast::error_code ec) {
    if (phase_ == Phase::kClosed) return;
    if (ec) {
        // A chunked body announces no total size, so its excess shows only while reading.
        if (ec == bhttp::error::body_limit) return Refuse(413, "413 Request Entity Too Large");
        if (ec == boost::system::errc::io_error) return Refuse(500, "");
        return Close();
    }
    deadline_ = kNever;
    // The body is complete; the handlers find a spooled one through body_file, not this
    // descriptor.
    spool_fd_.reset();
    Dispatch();
}

bool Connection::AppendBody(std::string_view data) {
    Context::State& s = ctx_.state();
    s.body_size += data.size();
    // At a minimum rate of 1000 bytes per second, 500 received bytes add 500000 microseconds, half
    // a second. kNever is left alone, since adding to it could overflow.
    if (srv_.opt.body_min_rate > 0 && deadline_ != kNever)
        deadline_ += std::chrono::microseconds(data.size() * 1000000 / srv_.opt.body_min_rate);
    // With a limit of 100 bytes, pieces of 60 and 30 stay in memory; a further 20 would make 110,
    // so the 90 go to a file first and the 20 follow. The descriptor is tested too because the
    // emptied s.body would make later pieces seem to fit, splitting the body.
    if (!spool_fd_ && s.body.size() + data.size() <= srv_.opt.body_memory_bytes) {
        s.body.append(data);
        return true;
    }
    if (!spool_fd_) {
        std::string templ = srv_.temp_dir + "/body-XXXXXX";
        // mkostemp replaces the X characters in templ itself, so the real name can be read from it
        // afterwards.
        spool_fd_.reset(::mkostemp(templ.data(), O_CLOEXEC));
        if (!spool_fd_) {
            Say("cannot spool a request body: " + std::string(std::strerror(errno)));
            return false;
        }
        s.body_file = templ;
        // Registered before the first write, so a failed write still leaves the file on record for
        // removal.
        s.temp_files.Add(templ);
        if (!WriteAll(s.body.data(), s.body.size())) return false;
        s.body.clear();
    }
    return WriteAll(data.data(), data.size());
}

bool Connection::WriteAll(const char* data, std::size_t n) {
    if (fswrite::WriteAll(spool_fd_.get(), std::string_view(data, n))) return true;
    Say("cannot spool a request body: " + std::string(std::strerror(errno)));
    return false;
}

// The chain's leading steps that cannot block (static files, the token and policy checks, answers from memory) run
// here on the I/O thread; a chain that reaches a step that may block goes on in a worker.
void Connection::Dispatch() {
    phase_ = Phase::kHandling;
    bool finished = true;
    try {
        finished = srv_.engine.ServeInline(ctx_);
    } catch (...) {
        Failed();
    }
    if (finished) {
        BuildHead();
        return Write();
    }
    // From here the worker owns ctx_. If the pool takes no more work, Refuse discards whatever the
    // inline steps had put into the answer.
    if (!srv_.pool.Post([self = shared_from_this()] { self->Handle(); })) {
        srv_.NoteBusy();
        return Refuse(503, "503 Service Unavailable");
    }
}

// Worker thread.
void Connection::Handle() {
    try {
        srv_.engine.ServeRest(ctx_);
    } catch (...) {
        Failed();
    }
    BuildHead();
    // The socket and phase_ belong to the I/O side, so the write is started on the socket's
    // executor, not in the worker.
    net::post(socket_.get_executor(), [self = shared_from_this()] { self->Write(); });
}

// An exception out of the chain: only reached when the engine has no recovery step.
void Connection::Failed() {
    std::string what = "unknown exception";
    try {
        // Rethrows the current exception to learn its type, which is valid only while a catch
        // block is active, as in both callers.
        throw;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    Say("handler failed for " + logging::Printable(ctx_.state().method) + " " +
        logging::Printable(ctx_.state().path) + ": " + logging::Printable(what));
    // An answer already given is kept; otherwise partial headers and body are dropped for a bare
    // 500.
    if (!ctx_.Written()) {
        ctx_.state().ResetAnswer();
        ctx_.state().status = 500;
        ctx_.state().written = true;
    }
}

// The status line and headers of the answer (on the thread that finished the chain).
void Connection::BuildHead() {
    Context::State& s = ctx_.state();
    keep_alive_ = s.keep_alive && !srv_.draining.load();
    const int status = s.status;
    const bool bodiless = (status >= 100 && status < 200) || status == 204 || status == 304;
    // A HEAD answer still announces the length the body would have, but sends none of it.
    send_body_ = !bodiless && s.method != "HEAD";
    const std::uint64_t length = s.resp_fd ? s.resp_file_length : s.resp_body.size();
    head_.clear();
    head_ += "HTTP/1.1 ";
    head_ += std::to_string(status);
    head_ += ' ';
    auto reason = bhttp::obsolete_reason(static_cast<bhttp::status>(status));
    head_.append(reason.data(), reason.size());
    head_ += "\r\n";
    bool has_type = false, has_date = false;
    for (const auto& [name, value] : s.resp_headers) {
        if (name.empty() || !std::all_of(name.begin(), name.end(), IsTokenChar)) continue;
        // These describe the framing, which is worked out below; a handler's own copy could
        // contradict it.
        if (EqualsIgnoreCase(name, "Content-Length") || EqualsIgnoreCase(name, "Connection") ||
            EqualsIgnoreCase(name, "Transfer-Encoding"))
            continue;
        if (EqualsIgnoreCase(name, "Content-Type")) has_type = true;
        if (EqualsIgnoreCase(name, "Date")) has_date = true;
        head_ += name;
        head_ += ": ";
        // A value taken from a request must not be able to start a header of its own.
        for (char c : value) head_.push_back(c == '\r' || c == '\n' ? ' ' : c);
        head_ += "\r\n";
    }
    if (!has_date) {
        head_ += "Date: ";
        AppendDate(head_);
        head_ += "\r\n";
    }
    // A file's bytes are not in memory to be examined, so no type is guessed for it.
    if (!has_type && length > 0 && !bodiless && !s.resp_fd) {
        head_ += "Content-Type: ";
        head_ += DefaultContentType(s.resp_body);
        head_ += "\r\n";
    }
    if (!bodiless) {
        head_ += "Content-Length: ";
        head_ += std::to_string(length);
        head_ += "\r\n";
    }
    if (!keep_alive_) {
        head_ += "Connection: close\r\n";
    } else if (s.version < 11) {
        // HTTP/1.0 closes by default, so keeping the connection must be stated; in HTTP/1.1 it is
        // implied.
        head_ += "Connection: keep-alive\r\n";
    }
    head_ += "\r\n";
}

void Connection::Write() {
    // The connection may have been closed while a worker was still handling the request.
    if (phase_ == Phase::kClosed) return;
    phase_ = Phase::kWriting;
    Context::State& s = ctx_.state();
    ExpireAfter(srv_.opt.write_timeout);
    auto done = [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->Close();
        self->AfterHead();
    };
    if (send_body_ && !s.resp_fd && !s.resp_body.empty()) {
        // Sends head and body in one operation without copying. Both strings must stay unchanged
        // until it completes, which holds because ctx_ is reset only by the ReadHeader that
        // follows.
        std::array<net::const_buffer, 2> bufs{net::buffer(head_), net::buffer(s.resp_body)};
        net::async_write(socket_, bufs, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->Close();
            self->Finish();
        });
        return;
    }
    net::async_write(socket_, net::buffer(head_), std::move(done));
}

void Connection::AfterHead() {
    Context::State& s = ctx_.state();
    if (send_body_ && s.resp_fd) {
        file_pos_ = s.resp_file_offset;
        file_left_ = s.resp_file_length;
        return StreamFile();
    }
    Finish();
}

// Sends one chunk and is called again by its completion, so at most kChunk bytes of the file are
// in memory. A length of 150000 goes out as 65536, 65536 and 18928.
void Connection::StreamFile() {
    if (file_left_ == 0) return Finish();
    Context::State& s = ctx_.state();
    if (chunk_.size() < kChunk) chunk_.resize(kChunk);
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_.size(), file_left_));
    ssize_t n;
    do {
        // pread takes an explicit position, so the descriptor's own offset neither matters nor
        // moves.
        n = ::pread(s.resp_fd.get(), chunk_.data(), want, static_cast<off_t>(file_pos_));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return Close();  // the file shrank: the announced length cannot be kept
    file_pos_ += static_cast<std::uint64_t>(n);
    file_left_ -= static_cast<std::uint64_t>(n);
    // A slow reader of a long file is cut only when one chunk does not move within the write limit.
    ExpireAfter(srv_.opt.write_timeout);
    net::async_write(socket_, net::buffer(chunk_.data(), static_cast<std::size_t>(n)),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                         if (ec) return self->Close();
                         self->StreamFile();
                     });
}

void Connection::Finish() {
    // Checked again because a drain may have begun after the head was built.
    if (!keep_alive_ || srv_.draining.load()) return CloseGracefully();
    // Swapping with an empty vector releases the memory, which clear would keep for the life of
    // the connection.
    if (chunk_.capacity() > kChunk) std::vector<char>().swap(chunk_);
    ReadHeader();
}

// Answers a request that cannot be served and closes.
void Connection::Refuse(int status, std::string_view text) {
    Context::State& s = ctx_.state();
    s.ResetAnswer();
    s.status = status;
    s.written = true;
    if (!text.empty()) {
        s.resp_body.assign(text);
        s.resp_headers.Add("Content-Type", "text/plain; charset=utf-8");
    }
    // The rest of the refused request may be unread, so the stream cannot be used for another one.
    s.keep_alive = false;
    if (s.method.empty()) s.method = "GET";
    parser_.reset();
    BuildHead();
    keep_alive_ = false;
    Write();
}

// Stops sending, then reads and discards what the client still sends for a moment, so that closing does
// not reset the connection before the client has read the answer.
void Connection::CloseGracefully() {
    phase_ = Phase::kClosing;
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return Close();
    if (chunk_.size() < 4096) chunk_.resize(4096);
    // Armed once here and not in Discard, so a client that keeps sending cannot prolong the wait.
    ExpireAfter(std::chrono::seconds(1));
    Discard();
}

void Connection::Discard() {
    socket_.async_read_some(net::buffer(chunk_.data(), chunk_.size()),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                if (ec) return self->Close();
                                self->Discard();
                            });
}

// Can be called repeatedly. Closing the socket cancels pending operations; their handlers then run
// with an error and drop their references. Errors are ignored because the peer may already be
// gone.
void Connection::Close() {
    if (phase_ == Phase::kClosed) return;
    phase_ = Phase::kClosed;
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
}

}  // namespace http
