#include "platform/http/server.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>  // before Asio: its coroutine header uses std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "platform/http/engine.h"
#include "platform/http/files.h"
#include "platform/http/internal.h"

extern char** environ;

namespace http {
namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr const char* kListenFdEnv = "LISTEN_FD";
constexpr const char* kReadyFdEnv = "LISTEN_READY_FD";
constexpr std::size_t kChunk = 64 << 10;

std::atomic<bool> g_inherited_taken{false};

void Say(const std::string& line) {
    std::string text = "[HTTP] " + line + "\n";
    std::size_t off = 0;
    while (off < text.size()) {
        ssize_t n = ::write(2, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        off += static_cast<std::size_t>(n);
    }
}

// The Date header, formatted once per second.
void AppendDate(std::string& out) {
    thread_local std::time_t cached = 0;
    thread_local std::string text;
    std::time_t now = std::time(nullptr);
    if (now != cached) {
        cached = now;
        text = FormatHttpDate(now);
    }
    out += text;
}

bool IsTokenChar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f && !std::strchr("()<>@,;:\\\"/[]?={}", c);
}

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

class WorkerPool {
public:
    void Start(int n) {
        for (int i = 0; i < n; ++i) threads_.emplace_back([this] { Run(); });
    }
    void Post(std::function<void()> fn) {
        bool wake;
        {
            std::lock_guard lock(mu_);
            queue_.push_back(std::move(fn));
            wake = idle_ > 0;
        }
        if (wake) cv_.notify_one();
    }
    // Runs what is queued, then joins.
    void Stop() {
        {
            std::lock_guard lock(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

private:
    void Run() {
        std::unique_lock lock(mu_);
        while (true) {
            while (queue_.empty() && !stop_) {
                ++idle_;
                cv_.wait(lock);
                --idle_;
            }
            if (queue_.empty()) return;
            auto fn = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            fn();
            fn = nullptr;
            lock.lock();
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    int idle_ = 0;
    bool stop_ = false;
};

// Parses straight into the context: header fields go to its list (no per-field size cap beyond the header
// limit), body bytes to the connection's sink as they arrive.
class RequestParser final : public bhttp::basic_parser<true> {
public:
    RequestParser(Context::State& state, std::function<bool(std::string_view)>& sink) : state_(state), sink_(sink) {}
    std::string target;

private:
    void on_request_impl(bhttp::verb, std::string_view method, std::string_view t, int version,
                         beast::error_code&) override {
        state_.method.assign(method);
        target.assign(t);
        state_.version = version;
    }
    void on_response_impl(int, std::string_view, int, beast::error_code& ec) override {
        ec = bhttp::error::bad_version;
    }
    void on_field_impl(bhttp::field, std::string_view name, std::string_view value, beast::error_code&) override {
        state_.headers.Add(std::string(name), std::string(value));
    }
    void on_header_impl(beast::error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code&) override {}
    std::size_t on_body_impl(std::string_view body, beast::error_code& ec) override {
        if (!sink_(body)) ec = boost::system::errc::make_error_code(boost::system::errc::io_error);
        return body.size();
    }
    void on_chunk_header_impl(std::uint64_t, std::string_view, beast::error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, std::string_view body, beast::error_code& ec) override {
        if (!sink_(body)) ec = boost::system::errc::make_error_code(boost::system::errc::io_error);
        return body.size();
    }
    void on_finish_impl(beast::error_code&) override {}

    Context::State& state_;
    std::function<bool(std::string_view)>& sink_;
};

class Connection;

// Members in this order so that `ioc` is destroyed first (see ~Server).
struct Shard {
    std::unique_ptr<net::steady_timer> sweep;
    std::mutex mu;
    std::unordered_map<Connection*, std::weak_ptr<Connection>> conns;
    std::thread thread;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
    net::io_context ioc{1};
};

}  // namespace

struct Server::Impl {
    const Engine& engine;
    ServerOptions opt;
    std::vector<std::unique_ptr<Shard>> shards;
    std::unique_ptr<tcp::acceptor> acceptor;
    WorkerPool pool;
    std::atomic<bool> draining{false};
    std::atomic<int> connections{0};
    // Set once the acceptor is closed and every accept completion queued before the close has run.
    std::atomic<bool> accepts_settled{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> serving{false};
    std::unique_ptr<net::signal_set> signals;
    std::unique_ptr<net::steady_timer> drain_timer;
    std::unique_ptr<net::steady_timer> accept_retry;
    std::unique_ptr<net::steady_timer> reap_timer;
    unsigned short port = 0;
    std::string stop_reason;
    std::size_t next_shard = 0;
    int ready_fd = -1;  // set in a successor: written once serving
    // restart in progress (shard 0 only)
    bool restarting = false;
    pid_t child = -1;
    std::unique_ptr<net::posix::stream_descriptor> ready_pipe;
    char ready_byte = 0;
    std::string temp_dir;

    Impl(const Engine& e, ServerOptions o) : engine(e), opt(std::move(o)) {
        if (opt.io_threads < 1) opt.io_threads = 1;
        if (opt.worker_threads < 1) opt.worker_threads = 1;
        for (int i = 0; i < opt.io_threads; ++i) shards.push_back(std::make_unique<Shard>());
        acceptor = std::make_unique<tcp::acceptor>(shards[0]->ioc);
        temp_dir = opt.temp_dir;
        if (temp_dir.empty()) {
            const char* t = std::getenv("TMPDIR");
            temp_dir = t && *t ? t : "/tmp";
        }
    }

    std::string Listen();
    std::string Serve();
    void Accept();
    void Sweep(Shard& shard, std::chrono::milliseconds every);
    void OnSignal(const boost::system::error_code& ec, int sig);
    void WaitSignal();
    void StartRestart();
    void ReapFailedSuccessor(int attempt);
    void BeginDrain(std::string reason);
    void Finish();
    void ConnectionGone();
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Server::Impl& srv, Shard& shard, tcp::socket socket, std::string remote_ip)
        : srv_(srv), shard_(shard), socket_(std::move(socket)), remote_ip_(std::move(remote_ip)) {}

    ~Connection() {
        ctx_.state().Reset();
        if (spool_fd_ >= 0) ::close(spool_fd_);
        {
            std::lock_guard lock(shard_.mu);
            shard_.conns.erase(this);
        }
        srv_.ConnectionGone();
    }

    void Start() {
        {
            std::lock_guard lock(shard_.mu);
            shard_.conns.emplace(this, weak_from_this());
        }
        ReadHeader();
    }

    // Drain: a kept-alive connection waiting for its next request with nothing received is closed now; the others
    // finish their request and close afterwards. A new connection still gets its first request served (within the
    // header limit): its client has not had the chance to send yet, and would not retry on a fresh connection.
    void CloseIfIdle() {
        if (phase_ != Phase::kIdle || !served_ || buffer_.size() != 0) return;
        boost::system::error_code ec;
        if (socket_.available(ec) != 0 && !ec) return;
        Close();
    }

    void ForceClose() { Close(); }

    bool Expired(std::chrono::steady_clock::time_point now) const { return deadline_ <= now; }

private:
    enum class Phase { kIdle, kReading, kHandling, kWriting, kClosing, kClosed };
    static constexpr auto kNever = std::chrono::steady_clock::time_point::max();

    template <class Duration>
    void ExpireAfter(Duration d) {
        deadline_ = std::chrono::steady_clock::now() + d;
    }

    void ReadHeader() {
        ctx_.state().Reset();
        // During a drain only a connection that has been served and holds nothing more is closed here; a new one
        // still gets its first request.
        if (srv_.draining.load() && served_ && buffer_.size() == 0) return Close();
        phase_ = buffer_.size() == 0 ? Phase::kIdle : Phase::kReading;
        parser_.emplace(ctx_.state(), sink_);
        parser_->header_limit(static_cast<std::uint32_t>(
            std::min<std::size_t>(srv_.opt.max_header_bytes, std::numeric_limits<std::uint32_t>::max())));
        parser_->body_limit(srv_.opt.max_body_bytes);
        ExpireAfter(srv_.opt.read_header_timeout);
        bhttp::async_read_header(
            socket_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
    }

    void OnHeader(beast::error_code ec) {
        if (phase_ == Phase::kClosed) return;
        if (ec) {
            if (ec == bhttp::error::header_limit) return Refuse(431, "431 Request Header Fields Too Large");
            if (ec == bhttp::error::body_limit) return Refuse(413, "413 Request Entity Too Large");
            if (ec == bhttp::error::end_of_stream || ec == net::error::eof || ec == beast::error::timeout ||
                ec == net::error::operation_aborted || ec == net::error::connection_reset ||
                ec.category() == boost::system::system_category() || ec.category() == net::error::get_misc_category())
                return Close();
            return Refuse(400, "400 Bad Request");
        }
        served_ = true;
        phase_ = Phase::kReading;
        deadline_ = kNever;
        Context::State& s = ctx_.state();
        if (!SetTarget(s, parser_->target)) return Refuse(400, "400 Bad Request");
        s.keep_alive = parser_->keep_alive();
        s.remote_ip = remote_ip_;
        s.engine = &srv_.engine;
        s.temp_dir = srv_.temp_dir;
        if (parser_->is_done()) return Dispatch();

        const std::string* expect = nullptr;
        for (const auto& [k, v] : s.headers)
            if (EqualsIgnoreCase(k, "Expect")) expect = &v;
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

    void ReadBody() {
        bhttp::async_read(socket_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnBody(ec); });
    }

    void OnBody(beast::error_code ec) {
        if (phase_ == Phase::kClosed) return;
        if (ec) {
            if (ec == bhttp::error::body_limit) return Refuse(413, "413 Request Entity Too Large");
            if (ec == boost::system::errc::io_error) return Refuse(500, "");
            return Close();
        }
        if (spool_fd_ >= 0) {
            ::close(spool_fd_);
            spool_fd_ = -1;
        }
        Dispatch();
    }

    bool AppendBody(std::string_view data) {
        Context::State& s = ctx_.state();
        s.body_size += data.size();
        if (spool_fd_ < 0 && s.body.size() + data.size() <= srv_.opt.body_memory_bytes) {
            s.body.append(data);
            return true;
        }
        if (spool_fd_ < 0) {
            std::string templ = srv_.temp_dir + "/body-XXXXXX";
            spool_fd_ = ::mkostemp(templ.data(), O_CLOEXEC);
            if (spool_fd_ < 0) {
                Say("cannot spool a request body: " + std::string(std::strerror(errno)));
                return false;
            }
            s.body_file = templ;
            s.temp_files.push_back(templ);
            if (!WriteAll(s.body.data(), s.body.size())) return false;
            s.body.clear();
        }
        return WriteAll(data.data(), data.size());
    }

    bool WriteAll(const char* data, std::size_t n) {
        while (n > 0) {
            ssize_t w = ::write(spool_fd_, data, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                Say("cannot spool a request body: " + std::string(std::strerror(errno)));
                return false;
            }
            data += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

    void Dispatch() {
        phase_ = Phase::kHandling;
        srv_.pool.Post([self = shared_from_this()] { self->Handle(); });
    }

    // Worker thread.
    void Handle() {
        try {
            srv_.engine.Serve(ctx_);
        } catch (...) {
            // Only reached when the engine has no recovery step.
            std::string what = "unknown exception";
            try {
                throw;
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            Say("handler failed for " + ctx_.state().method + " " + ctx_.state().path + ": " + what);
            if (!ctx_.Written()) {
                ctx_.state().ResetAnswer();
                ctx_.state().status = 500;
                ctx_.state().written = true;
            }
        }
        BuildHead();
        net::post(socket_.get_executor(), [self = shared_from_this()] { self->Write(); });
    }

    // Worker thread: the status line and headers of the answer.
    void BuildHead() {
        Context::State& s = ctx_.state();
        keep_alive_ = s.keep_alive && !srv_.draining.load();
        const int status = s.status;
        const bool bodiless = (status >= 100 && status < 200) || status == 204 || status == 304;
        send_body_ = !bodiless && s.method != "HEAD";
        const std::uint64_t length = s.resp_fd >= 0 ? s.resp_file_length : s.resp_body.size();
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
        if (!has_type && length > 0 && !bodiless && s.resp_fd < 0) {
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
            head_ += "Connection: keep-alive\r\n";
        }
        head_ += "\r\n";
    }

    void Write() {
        if (phase_ == Phase::kClosed) return;
        phase_ = Phase::kWriting;
        Context::State& s = ctx_.state();
        ExpireAfter(srv_.opt.write_timeout);
        auto done = [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->Close();
            self->AfterHead();
        };
        if (send_body_ && s.resp_fd < 0 && !s.resp_body.empty()) {
            std::array<net::const_buffer, 2> bufs{net::buffer(head_), net::buffer(s.resp_body)};
            net::async_write(socket_, bufs, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec) return self->Close();
                self->Finish();
            });
            return;
        }
        net::async_write(socket_, net::buffer(head_), std::move(done));
    }

    void AfterHead() {
        Context::State& s = ctx_.state();
        if (send_body_ && s.resp_fd >= 0) {
            file_pos_ = s.resp_file_offset;
            file_left_ = s.resp_file_length;
            return StreamFile();
        }
        Finish();
    }

    void StreamFile() {
        if (file_left_ == 0) return Finish();
        Context::State& s = ctx_.state();
        if (chunk_.size() < kChunk) chunk_.resize(kChunk);
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_.size(), file_left_));
        ssize_t n;
        do {
            n = ::pread(s.resp_fd, chunk_.data(), want, static_cast<off_t>(file_pos_));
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

    void Finish() {
        if (!keep_alive_ || srv_.draining.load()) return CloseGracefully();
        if (chunk_.capacity() > kChunk) std::vector<char>().swap(chunk_);
        ReadHeader();
    }

    // Answers a request that cannot be served and closes.
    void Refuse(int status, std::string_view text) {
        Context::State& s = ctx_.state();
        s.ResetAnswer();
        s.status = status;
        s.written = true;
        if (!text.empty()) {
            s.resp_body.assign(text);
            s.resp_headers.Add("Content-Type", "text/plain; charset=utf-8");
        }
        s.keep_alive = false;
        if (s.method.empty()) s.method = "GET";
        parser_.reset();
        BuildHead();
        keep_alive_ = false;
        Write();
    }

    // Stops sending, then reads and discards what the client still sends for a moment, so that closing does
    // not reset the connection before the client has read the answer.
    void CloseGracefully() {
        phase_ = Phase::kClosing;
        beast::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        if (ec) return Close();
        if (chunk_.size() < 4096) chunk_.resize(4096);
        ExpireAfter(std::chrono::seconds(1));
        Discard();
    }

    void Discard() {
        socket_.async_read_some(net::buffer(chunk_.data(), chunk_.size()),
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (ec) return self->Close();
                                    self->Discard();
                                });
    }

    void Close() {
        if (phase_ == Phase::kClosed) return;
        phase_ = Phase::kClosed;
        beast::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
    }

    Server::Impl& srv_;
    Shard& shard_;
    tcp::socket socket_;
    // When the current read or write must have finished; checked by the shard's sweep (see Server::Impl::Sweep).
    std::chrono::steady_clock::time_point deadline_ = kNever;
    std::string remote_ip_;
    beast::flat_buffer buffer_;
    Context ctx_;
    std::function<bool(std::string_view)> sink_{[this](std::string_view d) { return AppendBody(d); }};
    std::optional<RequestParser> parser_;
    std::string head_;
    std::vector<char> chunk_;
    int spool_fd_ = -1;
    Phase phase_ = Phase::kIdle;
    bool keep_alive_ = true;
    bool send_body_ = true;
    bool served_ = false;  // a request was read on this connection
    std::uint64_t file_pos_ = 0;
    std::uint64_t file_left_ = 0;
};

bool ParseFd(const char* text, int& fd) {
    if (!text || !*text) return false;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (*end != '\0' || v < 0 || v > 1 << 20) return false;
    fd = static_cast<int>(v);
    return true;
}

// An inherited descriptor must really be a listening TCP socket before it is adopted.
bool IsListeningTcp(int fd, int& family, unsigned short& port) {
    struct stat st {};
    if (::fcntl(fd, F_GETFD) < 0 || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    int type = 0, listening = 0;
    socklen_t len = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) return false;
    len = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) return false;
    sockaddr_storage addr{};
    len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return false;
    family = addr.ss_family;
    if (family == AF_INET) {
        port = ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    } else if (family == AF_INET6) {
        port = ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    } else {
        return false;
    }
    return true;
}

std::string RemoteIp(const tcp::endpoint& ep) {
    auto a = ep.address();
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6()).to_string();
    return a.to_string();
}

}  // namespace

// ---- Server::Impl ------------------------------------------------------------------------------------------------

std::string Server::Impl::Listen() {
    std::string address = opt.address;
    std::size_t colon = address.rfind(':');
    if (colon == std::string::npos) return "listen tcp " + address + ": missing port in address";
    std::string host = address.substr(0, colon);
    std::string port_text = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned long want_port = 0;
    {
        char* end = nullptr;
        want_port = std::strtoul(port_text.c_str(), &end, 10);
        if (port_text.empty() || *end != '\0' || want_port > 65535)
            return "listen tcp " + address + ": invalid port \"" + port_text + "\"";
    }

    if (opt.inherit_listener && !g_inherited_taken.exchange(true)) {
        int fd = -1;
        if (ParseFd(std::getenv(kReadyFdEnv), fd)) {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
                ready_fd = fd;
            }
        }
        if (const char* inherited = std::getenv(kListenFdEnv)) {
            int family = 0;
            unsigned short got_port = 0;
            if (!ParseFd(inherited, fd) || !IsListeningTcp(fd, family, got_port)) {
                Say(std::string(kListenFdEnv) + "=" + inherited + " is not a listening TCP socket; binding anew");
            } else if (want_port != 0 && got_port != want_port) {
                Say("inherited listener is on port " + std::to_string(got_port) + ", not " + std::to_string(want_port) +
                    "; binding anew");
                ::close(fd);
            } else {
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
                boost::system::error_code ec;
                acceptor->assign(family == AF_INET ? tcp::v4() : tcp::v6(), fd, ec);
                if (ec) return "listen tcp " + address + ": adopt inherited socket: " + ec.message();
                port = got_port;
                Say("serving the inherited listener (fd " + std::to_string(fd) + ", port " + std::to_string(port) +
                    ")");
                return {};
            }
        }
    }

    boost::system::error_code ec;
    std::vector<tcp::endpoint> endpoints;
    if (host.empty()) {
        endpoints.emplace_back(tcp::v6(), static_cast<unsigned short>(want_port));
        endpoints.emplace_back(tcp::v4(), static_cast<unsigned short>(want_port));
    } else {
        auto ip = net::ip::make_address(host, ec);
        if (!ec) {
            endpoints.emplace_back(ip, static_cast<unsigned short>(want_port));
        } else {
            net::io_context tmp;
            tcp::resolver resolver(tmp);
            auto results = resolver.resolve(host, port_text, ec);
            if (ec) return "listen tcp " + address + ": lookup " + host + ": " + ec.message();
            for (const auto& r : results) endpoints.push_back(r.endpoint());
        }
    }
    std::string last_error = "no address";
    for (const auto& ep : endpoints) {
        acceptor->close(ec);
        acceptor->open(ep.protocol(), ec);
        if (ec) {
            last_error = "socket: " + ec.message();
            continue;
        }
        acceptor->set_option(net::socket_base::reuse_address(true), ec);
        ::fcntl(acceptor->native_handle(), F_SETFD, FD_CLOEXEC);
        if (host.empty() && ep.address().is_v6()) acceptor->set_option(net::ip::v6_only(false), ec);
        acceptor->bind(ep, ec);
        if (ec) {
            last_error = "bind: " + ec.message();
            // Only a missing IPv6 stack is worth the IPv4 fallback; a taken port is final.
            if (ec == net::error::address_in_use) break;
            continue;
        }
        acceptor->listen(net::socket_base::max_listen_connections, ec);
        if (ec) {
            last_error = "listen: " + ec.message();
            continue;
        }
        port = acceptor->local_endpoint().port();
        return {};
    }
    acceptor->close(ec);
    return "listen tcp " + address + ": " + last_error;
}

void Server::Impl::Accept() {
    Shard& target = *shards[next_shard];
    next_shard = (next_shard + 1) % shards.size();
    acceptor->async_accept(target.ioc, [this, &target](boost::system::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted) return;
        if (ec) {
            if (draining.load()) return;
            // Out of descriptors and similar: try again shortly instead of spinning.
            Say("accept: " + ec.message());
            accept_retry = std::make_unique<net::steady_timer>(shards[0]->ioc, std::chrono::milliseconds(50));
            accept_retry->async_wait([this](boost::system::error_code e) {
                if (!e && !draining.load()) Accept();
            });
            return;
        }
        // A connection the kernel handed over just as the drain began is still served (its client is waiting).
        boost::system::error_code ignored;
        // Asio accepts without close-on-exec: a successor or a helper program must not inherit the connection.
        ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
        socket.set_option(tcp::no_delay(true), ignored);
        tcp::endpoint remote = socket.remote_endpoint(ignored);
        ++connections;
        auto conn = std::make_shared<Connection>(*this, target, std::move(socket), RemoteIp(remote));
        net::post(target.ioc, [conn] { conn->Start(); });
        if (!draining.load()) Accept();
    });
}

// Read and write deadlines are checked by one periodic sweep per shard rather than a timer per operation: the
// limits are tens of seconds, and a timer armed and cancelled twice per request costs more than the requests.
void Server::Impl::Sweep(Shard& shard, std::chrono::milliseconds every) {
    shard.sweep->expires_after(every);
    shard.sweep->async_wait([this, &shard, every](boost::system::error_code ec) {
        if (ec) return;
        const auto now = std::chrono::steady_clock::now();
        std::vector<std::shared_ptr<Connection>> expired;
        {
            std::lock_guard lock(shard.mu);
            for (auto& [p, w] : shard.conns)
                if (auto c = w.lock(); c && c->Expired(now)) expired.push_back(std::move(c));
        }
        for (auto& c : expired) c->ForceClose();
        Sweep(shard, every);
    });
}

void Server::Impl::WaitSignal() {
    signals->async_wait([this](const boost::system::error_code& ec, int sig) { OnSignal(ec, sig); });
}

void Server::Impl::OnSignal(const boost::system::error_code& ec, int sig) {
    if (ec) return;
    if (sig == SIGHUP) {
        Say("received SIGHUP, restarting");
        StartRestart();
    } else {
        const char* name = sig == SIGINT ? "SIGINT" : "SIGTERM";
        Say(std::string("received ") + name + ", stopping");
        BeginDrain(std::string("server stopped on ") + name);
    }
    if (!finished.load()) WaitSignal();
}

void Server::Impl::StartRestart() {
    if (draining.load()) {
        Say("already stopping; restart ignored");
        return;
    }
    if (restarting) {
        Say("a successor (pid " + std::to_string(child) + ") is already starting; restart ignored");
        return;
    }
    // Everything the child needs is prepared before fork: after it only async-signal-safe calls are allowed.
    std::vector<std::string> args;
    {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::size_t i = 0;
        while (i < all.size()) {
            std::size_t z = all.find('\0', i);
            if (z == std::string::npos) z = all.size();
            args.push_back(all.substr(i, z - i));
            i = z + 1;
        }
    }
    if (args.empty()) {
        Say("cannot read the command line; restart abandoned");
        return;
    }
    // The executable as it is on disk now (a deployment may have replaced it), else the running image.
    std::string exe = "/proc/self/exe";
    {
        char buf[4096];
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n > 0) {
            std::string path(buf, static_cast<std::size_t>(n));
            const std::string deleted = " (deleted)";
            if (path.size() > deleted.size() &&
                path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
                path.resize(path.size() - deleted.size());
            if (::access(path.c_str(), X_OK) == 0) exe = path;
        }
    }
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) {
        Say("restart: pipe: " + std::string(std::strerror(errno)));
        return;
    }
    const int listen_fd = acceptor->native_handle();
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view v(*e);
        if (v.starts_with(std::string(kListenFdEnv) + "=") || v.starts_with(std::string(kReadyFdEnv) + "=")) continue;
        env.emplace_back(v);
    }
    env.push_back(std::string(kListenFdEnv) + "=" + std::to_string(listen_fd));
    env.push_back(std::string(kReadyFdEnv) + "=" + std::to_string(pipefd[1]));
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) {
        Say("restart: fork: " + std::string(std::strerror(errno)));
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        return;
    }
    if (pid == 0) {
        // Nothing but the listener and the pipe crosses into the successor, whatever else is open right now.
        ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
        ::fcntl(listen_fd, F_SETFD, 0);
        ::fcntl(pipefd[1], F_SETFD, 0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(exe.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    restarting = true;
    child = pid;
    Say("started successor pid " + std::to_string(pid) + "; serving until it is ready");
    ready_pipe = std::make_unique<net::posix::stream_descriptor>(shards[0]->ioc, pipefd[0]);
    ready_pipe->async_read_some(net::buffer(&ready_byte, 1), [this](boost::system::error_code ec, std::size_t n) {
        ready_pipe.reset();
        if (!ec && n == 1) {
            Say("successor pid " + std::to_string(child) + " is serving; draining");
            BeginDrain("server restarted: successor pid " + std::to_string(child) + " serves the listener");
            return;
        }
        ReapFailedSuccessor(0);
    });
}

// The successor closed its end of the pipe without reporting: it is exiting (or gave up on serving). Collect its
// status for the log line; an exit is not reapable at the very moment the pipe closes, so look again briefly.
void Server::Impl::ReapFailedSuccessor(int attempt) {
    int status = 0;
    pid_t got = ::waitpid(child, &status, WNOHANG);
    if (got == 0 && attempt < 100) {
        reap_timer = std::make_unique<net::steady_timer>(shards[0]->ioc, std::chrono::milliseconds(10));
        reap_timer->async_wait([this, attempt](boost::system::error_code ec) {
            if (!ec) ReapFailedSuccessor(attempt + 1);
        });
        return;
    }
    std::string how = "still running";
    if (got == child) {
        how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                : "signal " + std::to_string(WTERMSIG(status));
    }
    Say("successor pid " + std::to_string(child) + " ended before serving (" + how + "); still serving");
    restarting = false;
    child = -1;
}

void Server::Impl::BeginDrain(std::string reason) {
    if (draining.exchange(true)) return;
    stop_reason = std::move(reason);
    // The acceptor belongs to the first shard's thread: close it there (Asio objects are not thread-safe), and
    // look at the connection count only after every accept completion already queued there has run, so a
    // connection the kernel handed over just before the close is counted and served rather than dropped.
    net::post(shards[0]->ioc, [this] {
        boost::system::error_code ec;
        acceptor->close(ec);
        if (accept_retry) accept_retry->cancel();
        for (auto& sh : shards) {
            Shard* shard = sh.get();
            net::post(shard->ioc, [shard] {
                std::vector<std::shared_ptr<Connection>> live;
                {
                    std::lock_guard lock(shard->mu);
                    for (auto& [p, w] : shard->conns)
                        if (auto c = w.lock()) live.push_back(std::move(c));
                }
                for (auto& c : live) c->CloseIfIdle();
            });
        }
        drain_timer = std::make_unique<net::steady_timer>(shards[0]->ioc, opt.drain_timeout);
        drain_timer->async_wait([this](boost::system::error_code e) {
            if (e) return;
            int left = connections.load();
            if (left > 0) Say("closing " + std::to_string(left) + " connection(s) still open after the drain limit");
            for (auto& sh : shards) {
                Shard* shard = sh.get();
                net::post(shard->ioc, [shard] {
                    std::vector<std::shared_ptr<Connection>> live;
                    {
                        std::lock_guard lock(shard->mu);
                        for (auto& [p, w] : shard->conns)
                            if (auto c = w.lock()) live.push_back(std::move(c));
                    }
                    for (auto& c : live) c->ForceClose();
                });
            }
            Finish();
        });
        net::post(shards[0]->ioc, [this] {
            accepts_settled.store(true);
            if (connections.load() == 0) Finish();
        });
    });
}

void Server::Impl::ConnectionGone() {
    if (--connections == 0 && accepts_settled.load()) Finish();
}

void Server::Impl::Finish() {
    if (finished.exchange(true)) return;
    for (auto& sh : shards) {
        // Let the posted closes run, then stop: the loop may still hold timers and the signal wait.
        Shard* shard = sh.get();
        net::post(shard->ioc, [shard] {
            shard->work.reset();
            shard->ioc.stop();
        });
    }
}

std::string Server::Impl::Serve() {
    if (!acceptor->is_open()) return "http server: not listening";
    if (serving.exchange(true)) return "http server: already served";
    pool.Start(opt.worker_threads);
    for (auto& sh : shards) sh->work.emplace(sh->ioc.get_executor());
    // A tenth of the shortest limit, within [5 ms, 1 s]: a limit is enforced to within 10 %.
    auto shortest = std::min(opt.read_header_timeout, opt.write_timeout);
    auto every = std::clamp(shortest / 10, std::chrono::milliseconds(5), std::chrono::milliseconds(1000));
    for (auto& sh : shards) {
        sh->sweep = std::make_unique<net::steady_timer>(sh->ioc);
        Sweep(*sh, every);
    }
    Accept();
    if (ready_fd >= 0) {
        // Tell the predecessor that this process now accepts on the shared listener.
        char one = '1';
        ssize_t n;
        do {
            n = ::write(ready_fd, &one, 1);
        } while (n < 0 && errno == EINTR);
        ::close(ready_fd);
        ready_fd = -1;
    }
    for (auto& sh : shards) {
        Shard* shard = sh.get();
        shard->thread = std::thread([shard] {
            while (true) {
                try {
                    shard->ioc.run();
                    return;
                } catch (const std::exception& e) {
                    Say(std::string("I/O loop: ") + e.what());
                }
            }
        });
    }
    for (auto& sh : shards) sh->thread.join();
    if (signals) {
        boost::system::error_code ec;
        signals->cancel(ec);
    }
    if (stop_reason.empty()) stop_reason = "http server: stopped";
    return stop_reason;
}

// ---- Server ------------------------------------------------------------------------------------------------------

Server::Server(const Engine& engine, ServerOptions options)
    : impl_(std::make_unique<Impl>(engine, std::move(options))) {}

Server::~Server() {
    impl_->pool.Stop();  // waits for handlers still running
    impl_->finished = true;
    impl_->signals.reset();
    impl_->ready_pipe.reset();
    impl_->drain_timer.reset();
    impl_->accept_retry.reset();
    impl_->reap_timer.reset();
    impl_->acceptor.reset();
    for (auto& sh : impl_->shards) {
        sh->sweep.reset();
        sh->work.reset();
        sh->ioc.stop();
    }
    // Each loop is destroyed before its connection registry: destroying a loop destroys the handlers that still
    // hold connections, and those unregister themselves.
    impl_->shards.clear();
}

std::string Server::Listen() {
    // The signals become ours before the port accepts: a supervisor that sees the port open may send a stop at any
    // moment, and it must meet the graceful stop (queued until Serve runs the loop), never the default action.
    const bool took_signals = impl_->opt.handle_signals && !impl_->signals;
    if (took_signals) {
        impl_->signals = std::make_unique<net::signal_set>(impl_->shards[0]->ioc, SIGHUP, SIGINT, SIGTERM);
        impl_->WaitSignal();
    }
    std::string err = impl_->Listen();
    if (!err.empty() && took_signals) {
        boost::system::error_code ec;
        impl_->signals->cancel(ec);
        impl_->signals.reset();  // nothing will serve: the default actions come back
    }
    return err;
}
std::string Server::Serve() { return impl_->Serve(); }
std::string Server::ListenAndServe() {
    std::string err = Listen();
    if (!err.empty()) return err;
    return Serve();
}
unsigned short Server::Port() const { return impl_->port; }

void Server::Shutdown() {
    Impl* impl = impl_.get();
    net::post(impl->shards[0]->ioc, [impl] {
        Say("stopping");
        impl->BeginDrain("server stopped");
    });
}

void Server::Restart() {
    Impl* impl = impl_.get();
    net::post(impl->shards[0]->ioc, [impl] { impl->StartRestart(); });
}

}  // namespace http
