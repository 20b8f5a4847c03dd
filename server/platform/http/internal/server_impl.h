#pragma once
// The state the server's parts share: the I/O shards with their connection registries, the listener, the worker
// pool and the stop and restart bookkeeping. Internal to the HTTP layer; it brings in Asio, so only the server's own
// files include it.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

// Asio after <utility>: its coroutine header uses std::exchange without including <utility>.
// clang-format off
#include <boost/asio.hpp>
// clang-format on

#include "platform/http/internal/worker_pool.h"
#include "platform/http/server.h"

namespace http {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// The environment through which a process hands its listener to the successor it starts: the listening socket's
// number, and the write end of a pipe on which the successor reports that it serves.
inline constexpr const char* kListenFdEnv = "LISTEN_FD";
inline constexpr const char* kReadyFdEnv = "LISTEN_READY_FD";

class Connection;

// One I/O thread with its loop and the connections it runs. Members in this order so that `ioc` is destroyed first
// (see ~Server).
struct Shard {
    std::unique_ptr<net::steady_timer> sweep;
    std::mutex mu;
    std::unordered_map<Connection*, std::weak_ptr<Connection>> conns;
    std::thread thread;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
    net::io_context ioc{1};
};

// The server's own messages: "[HTTP] " and `line` on standard error.
void Say(const std::string& line);

struct Server::Impl {
    const Engine& engine;
    ServerOptions opt;
    std::vector<std::unique_ptr<Shard>> shards;
    std::unique_ptr<tcp::acceptor> acceptor;
    WorkerPool pool;
    std::size_t max_connections = 0;  // resolved from opt.max_connections
    // Rate limit of the repeated complaints (full worker queue, connection limit, failing accepts): one line a
    // second at most, with the count of those left unsaid.
    struct Complaint {
        std::mutex mu;
        std::chrono::steady_clock::time_point last{};
        std::size_t unsaid = 0;
        void Say(const std::string& line);
    };
    Complaint busy_note, limit_note, accept_note;
    void NoteBusy() { busy_note.Say("worker queue full; answering 503"); }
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

    Impl(const Engine& e, ServerOptions o);

    // ---- listener.cpp ----
    // Binds the address, or adopts the listener (and the readiness pipe) a predecessor handed over.
    std::string Listen();
    // Accepts the next connection onto the next shard, round robin, until the drain begins.
    void Accept();

    // ---- restart.cpp ----
    // Starts a successor that inherits the listener; the drain begins once it reports that it serves.
    void StartRestart();
    void ReapFailedSuccessor(int attempt);
    // In a successor: tells the predecessor that this process now accepts on the shared listener.
    void ReportReady();

    // ---- server.cpp ----
    std::string Serve();
    void Sweep(Shard& shard, std::chrono::milliseconds every);
    void OnSignal(const boost::system::error_code& ec, int sig);
    void WaitSignal();
    void BeginDrain(std::string reason);
    void Finish();
    void ConnectionGone();
    // Runs `fn` on the thread of every shard.
    void EveryShard(std::function<void(Shard&)> fn);
    // Calls `fn` for every connection of `shard` still alive, outside the registry's lock. On the shard's thread.
    static void ForEachLiveConnection(Shard& shard, const std::function<void(Connection&)>& fn);
    // The same for every shard, each on its own thread.
    void ForEachLiveConnection(std::function<void(Connection&)> fn);
};

}  // namespace http
