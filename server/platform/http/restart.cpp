// Graceful restart: a successor process started with this executable, command line and environment inherits the
// listening socket and reports through a pipe once it serves; this process drains then. A successor that ends
// before reporting leaves this process serving.
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/internal/server_impl.h"

extern char** environ;

namespace http {
namespace {

// The arguments this process was started with, from /proc/self/cmdline; empty when it cannot be read.
std::vector<std::string> CommandLine() {
    std::vector<std::string> args;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t i = 0;
    while (i < all.size()) {
        std::size_t z = all.find('\0', i);
        if (z == std::string::npos) z = all.size();
        args.push_back(all.substr(i, z - i));
        i = z + 1;
    }
    return args;
}

// The executable as it is on disk now (a deployment may have replaced it), else the running image.
std::string Executable() {
    std::string exe = "/proc/self/exe";
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        std::string path(buf, static_cast<std::size_t>(n));
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        if (::access(path.c_str(), X_OK) == 0) exe = path;
    }
    return exe;
}

// This process's environment with the hand-over variables naming `listen_fd` and `ready_fd` instead of any it got.
std::vector<std::string> SuccessorEnvironment(int listen_fd, int ready_fd) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view v(*e);
        if (v.starts_with(std::string(kListenFdEnv) + "=") || v.starts_with(std::string(kReadyFdEnv) + "=")) continue;
        env.emplace_back(v);
    }
    env.push_back(std::string(kListenFdEnv) + "=" + std::to_string(listen_fd));
    env.push_back(std::string(kReadyFdEnv) + "=" + std::to_string(ready_fd));
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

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
    std::vector<std::string> args = CommandLine();
    if (args.empty()) {
        Say("cannot read the command line; restart abandoned");
        return;
    }
    const std::string exe = Executable();
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) {
        Say("restart: pipe: " + std::string(std::strerror(errno)));
        return;
    }
    const int listen_fd = acceptor->native_handle();
    std::vector<std::string> env = SuccessorEnvironment(listen_fd, pipefd[1]);
    std::vector<char*> argv = Pointers(args), envp = Pointers(env);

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

void Server::Impl::ReportReady() {
    if (ready_fd < 0) return;
    char one = '1';
    ssize_t n;
    do {
        n = ::write(ready_fd, &one, 1);
    } while (n < 0 && errno == EINTR);
    ::close(ready_fd);
    ready_fd = -1;
}

}  // namespace http
