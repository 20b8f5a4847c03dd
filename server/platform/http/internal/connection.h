#pragma once
// One accepted connection: reads a request header and body straight into its context, runs the request's chain
// (its non-blocking steps here, the rest on the worker pool), writes the answer (from memory, or streamed from a
// file) and goes on with the next keep-alive request. Every step runs on the thread of the connection's shard,
// except the part of the chain that may block. Internal to the HTTP layer.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Beast and Asio after <utility>: Asio's coroutine header uses std::exchange without including <utility>.
// clang-format off
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
// clang-format on

#include "platform/http/internal.h"
#include "platform/http/internal/server_impl.h"

namespace http {

// Parses straight into the context: header fields go to its list (no per-field size cap beyond the header
// limit), body bytes to the connection's sink as they arrive.
//
// Framing is strict, so that no front end and this server can disagree on where a request ends: a request with
// Transfer-Encoding must be HTTP/1.1 with the single coding "chunked" and no Content-Length (Beast itself refuses
// Content-Length next to "chunked" and differing Content-Length values); anything else is refused (`refusal`
// 400). More than `max_fields` header fields are refused with 431. The body limit is the in-memory one unless
// the Content-Type is multipart/form-data, whose bodies are spooled to disk under the upload limit; Beast checks
// a Content-Length against it as soon as the header is complete.
class RequestParser final : public boost::beast::http::basic_parser<true> {
public:
    struct Limits {
        std::size_t max_fields = 100;
        std::uint64_t memory_body_bytes = 1 << 20;
        std::uint64_t upload_body_bytes = std::uint64_t(1) << 30;
    };
    RequestParser(Context::State& state, std::function<bool(std::string_view)>& sink, Limits limits)
        : state_(state), sink_(sink), limits_(limits) {
        body_limit(limits_.memory_body_bytes);
    }
    std::string target;
    int refusal = 0;  // 400 or 431 when the header was refused for its framing or field count

private:
    using error_code = boost::beast::error_code;
    void on_request_impl(boost::beast::http::verb, std::string_view method, std::string_view t, int version,
                         error_code&) override;
    void on_response_impl(int, std::string_view, int, error_code& ec) override;
    void on_field_impl(boost::beast::http::field, std::string_view name, std::string_view value, error_code&) override;
    void on_header_impl(error_code& ec) override;
    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
    std::size_t on_body_impl(std::string_view body, error_code& ec) override;
    void on_chunk_header_impl(std::uint64_t, std::string_view, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, std::string_view body, error_code& ec) override;
    void on_finish_impl(error_code&) override {}

    Context::State& state_;
    std::function<bool(std::string_view)>& sink_;
    Limits limits_;
    std::size_t fields_ = 0;
    bool saw_content_type_ = false;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Server::Impl& srv, Shard& shard, tcp::socket socket, std::string remote_ip);
    // Unregisters from the shard and tells the server that one connection fewer is open.
    ~Connection();

    // Registers with the shard and waits for the first request. On the shard's thread.
    void Start();

    // Drain: a kept-alive connection waiting for its next request with nothing received is closed now; the others
    // finish their request and close afterwards. A new connection still gets its first request served (within the
    // header limit): its client has not had the chance to send yet, and would not retry on a fresh connection.
    void CloseIfIdle();

    void ForceClose() { Close(); }

    // Whether the current read or write has outlived its limit (see Server::Impl::Sweep).
    bool Expired(std::chrono::steady_clock::time_point now) const { return deadline_ <= now; }

private:
    enum class Phase { kIdle, kReading, kHandling, kWriting, kClosing, kClosed };
    static constexpr auto kNever = std::chrono::steady_clock::time_point::max();

    template <class Duration>
    void ExpireAfter(Duration d) {
        deadline_ = std::chrono::steady_clock::now() + d;
    }

    void ReadHeader();
    void OnHeader(boost::beast::error_code ec);
    void ReadBody();
    void OnBody(boost::beast::error_code ec);
    bool AppendBody(std::string_view data);
    bool WriteAll(const char* data, std::size_t n);
    void Dispatch();
    void Handle();
    void Failed();
    void BuildHead();
    void Write();
    void AfterHead();
    void StreamFile();
    void Finish();
    void Refuse(int status, std::string_view text);
    void CloseGracefully();
    void Discard();
    void Close();

    Server::Impl& srv_;
    Shard& shard_;
    tcp::socket socket_;
    // When the current read or write must have finished; checked by the shard's sweep (see Server::Impl::Sweep).
    std::chrono::steady_clock::time_point deadline_ = kNever;
    std::string remote_ip_;
    boost::beast::flat_buffer buffer_;
    Context ctx_;
    std::function<bool(std::string_view)> sink_{[this](std::string_view d) { return AppendBody(d); }};
    std::optional<RequestParser> parser_;
    std::string head_;
    std::vector<char> chunk_;
    fsfd::UniqueFd spool_fd_;
    Phase phase_ = Phase::kIdle;
    bool keep_alive_ = true;
    bool send_body_ = true;
    bool served_ = false;  // a request was read on this connection
    std::uint64_t file_pos_ = 0;
    std::uint64_t file_left_ = 0;
};

}  // namespace http
