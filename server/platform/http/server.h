#pragma once
// The HTTP/1.1 server that runs an Engine: keep-alive connections on a few I/O threads, graceful stop and restart.
// The leading steps of a chain marked NonBlocking (static files, the token and policy checks, answers from memory)
// run on the I/O threads; the rest of a chain, from the first step that may block on a database or a remote call,
// runs on a worker pool, so a slow handler never holds up other connections.
//
// Graceful restart (SIGHUP or Restart()): a successor process is started with the same executable, command line
// and environment, and inherits the listening socket (its number in LISTEN_FD). The old process keeps accepting
// until the successor reports that it serves (through a pipe named by LISTEN_READY_FD), then stops accepting,
// finishes the requests in progress (answers carry Connection: close, idle connections are closed) and returns from
// Serve. A successor that exits before serving leaves the old process serving. SIGINT, SIGTERM or Shutdown() drain
// the same way without a successor. Connections still open `drain_timeout` after the stop began are closed.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace http {

class Engine;

struct ServerOptions {
    // "host:port"; an empty host (":8888") means every interface; port 0 picks a free port.
    std::string address = ":8080";
    std::size_t max_header_bytes = 1 << 20;  // larger request headers are answered 431 and the connection closed
    // Time allowed for a request header to arrive, counted from the moment the connection waits for it (also
    // between keep-alive requests).
    std::chrono::milliseconds read_header_timeout{std::chrono::seconds(20)};
    // Time allowed for writing an answer held in memory; for a streamed file answer, for each chunk of it.
    std::chrono::milliseconds write_timeout{std::chrono::seconds(20)};
    std::chrono::milliseconds drain_timeout{std::chrono::seconds(60)};
    std::size_t max_header_fields = 100;  // a request with more header fields is answered 431 and closed
    // Bodies are bounded before they are read: a multipart/form-data body (spooled to disk, files taken from it)
    // by max_body_bytes, any other body (handlers read it into memory whole) by max_memory_body_bytes. A larger
    // body is answered 413 at once (as soon as Content-Length shows it, else when the limit is passed) and the
    // connection closed without reading the rest.
    std::uint64_t max_body_bytes = std::uint64_t(1) << 30;
    std::uint64_t max_memory_body_bytes = 1 << 20;
    std::size_t body_memory_bytes = 1 << 20;  // spooled bodies: above this the body goes to a temporary file
    // A body must have arrived body_timeout after its header, plus one second for every body_min_rate bytes
    // received (0: no allowance); a slower client is disconnected.
    std::chrono::milliseconds body_timeout{std::chrono::seconds(30)};
    std::uint64_t body_min_rate = 64 << 10;
    // Open connections at most; a connection accepted beyond it is closed at once. 0: three quarters of the
    // process's descriptor limit.
    std::size_t max_connections = 0;
    // Fields of a form (url-encoded pieces, multipart parts) and pieces of a query string at most. A larger form is
    // refused whole: the handler finds no values and FormError() says "too many fields" (a larger query string
    // reads as empty).
    std::size_t max_form_fields = 1000;
    // Requests waiting for a worker at most; the next one is answered 503 and its connection closed.
    std::size_t worker_queue = 1024;
    std::string temp_dir;                                   // spooled bodies and uploaded files; "" = $TMPDIR or /tmp
    int io_threads = 2;
    int worker_threads = 64;
    bool handle_signals = true;    // SIGHUP restarts, SIGINT and SIGTERM stop
    bool inherit_listener = true;  // adopt LISTEN_FD when the environment names one
};

class Server {
public:
    Server(const Engine& engine, ServerOptions options);
    ~Server();  // waits for handlers still running
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds the address, or adopts the inherited listening socket. Returns "" or the error text. With
    // handle_signals, SIGHUP, SIGINT and SIGTERM are caught from here on and acted upon once Serve runs.
    [[nodiscard]] std::string Listen();
    // Serves until a stop or restart has drained; returns why serving ended (never ""). Call after Listen.
    std::string Serve();
    // Listen then Serve; a bind failure is returned at once.
    std::string ListenAndServe();

    // The bound port (after Listen).
    unsigned short Port() const;

    // Thread-safe (but not async-signal-safe) triggers of what SIGTERM and SIGHUP cause: a graceful stop, and a
    // graceful restart.
    void Shutdown();
    void Restart();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace http
