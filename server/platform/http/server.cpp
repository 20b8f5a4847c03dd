// The server's orchestration: the I/O shards and their deadline sweeps, signals, the drain that ends serving, and
// the public Server object. The parts live beside it: the listener (listener.cpp), graceful restart (restart.cpp),
// connections (connection.cpp) and the worker pool (worker_pool.cpp).
#include "platform/http/server.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <utility>

#include "platform/http/internal/connection.h"
#include "platform/http/internal/server_impl.h"
#include "platform/fs/write_all.h"

namespace http {

void Say(const std::string& line) { (void)fswrite::WriteAll(2, "[HTTP] " + line + "\n"); }

void Server::Impl::Complaint::Say(const std::string& line) {
    const auto now = std::chrono::steady_clock::now();
    std::size_t skipped = 0;
    {
        std::lock_guard lock(mu);
        if (last != std::chrono::steady_clock::time_point{} && now - last < std::chrono::seconds(1)) {
            ++unsaid;
            return;
        }
        last = now;
        skipped = std::exchange(unsaid, 0);
    }
    http::Say(skipped ? line + " (and " + std::to_string(skipped) + " more in the last second)" : line);
}

// ---- Server::Impl ------------------------------------------------------------------------------------------------

Server::Impl::Impl(const Engine& e, ServerOptions o) : engine(e), opt(std::move(o)) {
    if (opt.io_threads < 1) opt.io_threads = 1;
    if (opt.worker_threads < 1) opt.worker_threads = 1;
    for (int i = 0; i < opt.io_threads; ++i) shards.push_back(std::make_unique<Shard>());
    acceptor = std::make_unique<tcp::acceptor>(shards[0]->ioc);
    max_connections = opt.max_connections;
    if (max_connections == 0) {
        rlimit lim{};
        max_connections = 768;
        if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
            max_connections = std::max<std::size_t>(16, static_cast<std::size_t>(lim.rlim_cur) / 4 * 3);
    }
    temp_dir = opt.temp_dir;
    if (temp_dir.empty()) {
        const char* t = std::getenv("TMPDIR");
        temp_dir = t && *t ? t : "/tmp";
    }
}

void Server::Impl::EveryShard(std::function<void(Shard&)> fn) {
    for (auto& sh : shards) {
        Shard* shard = sh.get();
        net::post(shard->ioc, [shard, fn] { fn(*shard); });
    }
}

void Server::Impl::ForEachLiveConnection(Shard& shard, const std::function<void(Connection&)>& fn) {
    std::vector<std::shared_ptr<Connection>> live;
    {
        std::lock_guard lock(shard.mu);
        for (auto& [p, w] : shard.conns)
            if (auto c = w.lock()) live.push_back(std::move(c));
    }
    for (auto& c : live) fn(*c);
}

void Server::Impl::ForEachLiveConnection(std::function<void(Connection&)> fn) {
    EveryShard([fn = std::move(fn)](Shard& shard) { ForEachLiveConnection(shard, fn); });
}

// Read and write deadlines are checked by one periodic sweep per shard rather than a timer per operation: the
// limits are tens of seconds, and a timer armed and cancelled twice per request costs more than the requests.
void Server::Impl::Sweep(Shard& shard, std::chrono::milliseconds every) {
    shard.sweep->expires_after(every);
    shard.sweep->async_wait([this, &shard, every](boost::system::error_code ec) {
        if (ec) return;
        const auto now = std::chrono::steady_clock::now();
        ForEachLiveConnection(shard, [now](Connection& c) {
            if (c.Expired(now)) c.ForceClose();
        });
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
        ForEachLiveConnection([](Connection& c) { c.CloseIfIdle(); });
        drain_timer = std::make_unique<net::steady_timer>(shards[0]->ioc, opt.drain_timeout);
        drain_timer->async_wait([this](boost::system::error_code e) {
            if (e) return;
            int left = connections.load();
            if (left > 0) Say("closing " + std::to_string(left) + " connection(s) still open after the drain limit");
            ForEachLiveConnection([](Connection& c) { c.ForceClose(); });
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
    // Let the posted closes run, then stop: the loop may still hold timers and the signal wait.
    EveryShard([](Shard& shard) {
        shard.work.reset();
        shard.ioc.stop();
    });
}

std::string Server::Impl::Serve() {
    if (!acceptor->is_open()) return "http server: not listening";
    if (serving.exchange(true)) return "http server: already served";
    pool.Start(opt.worker_threads, opt.worker_queue);
    for (auto& sh : shards) sh->work.emplace(sh->ioc.get_executor());
    // A tenth of the shortest limit, within [5 ms, 1 s]: a limit is enforced to within 10 %.
    auto shortest = std::min({opt.read_header_timeout, opt.write_timeout, opt.body_timeout});
    auto every = std::clamp(shortest / 10, std::chrono::milliseconds(5), std::chrono::milliseconds(1000));
    for (auto& sh : shards) {
        sh->sweep = std::make_unique<net::steady_timer>(sh->ioc);
        Sweep(*sh, every);
    }
    Accept();
    ReportReady();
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