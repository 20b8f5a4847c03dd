// The listener: binding the configured address or adopting the socket a predecessor handed over, and accepting
// connections onto the shards.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/http/internal/connection.h"
#include "platform/http/internal/server_impl.h"

namespace http {
namespace {

// Only the first server of a process may adopt what the environment hands over.
std::atomic<bool> g_inherited_taken{false};

// Succeeds only when the whole text is a number from 0 to 1048576, and leaves `fd` untouched
// otherwise: "7" gives 7, while "7x" stops at the x and is refused. A number too large for strtol
// comes back as LONG_MAX and fails the upper bound.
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
    // getsockopt overwrites `len` with the size it returned, so it is set again before each call.
    len = sizeof listening;
    // SO_ACCEPTCONN is nonzero only after listen(), so a connected or merely bound stream socket
    // is turned down here.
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
        // A listening Unix-domain socket passes the checks above and is refused here by its
        // family.
        return false;
    }
    return true;
}

// A dual-stack listener reports IPv4 clients in the IPv4-mapped "::ffff:" form; unmapping gives a
// client the same text whichever listener accepted it.
std::string RemoteIp(const tcp::endpoint& ep) {
    auto a = ep.address();
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6()).to_string();
    return a.to_string();
}

}  // namespace

// Returns "" once the acceptor is listening and `port` is set, otherwise the error text. Adoption
// is tried first, and a refused inherited socket falls through to binding.
std::string Server::Impl::Listen() {
    std::string address = opt.address;
    // The last colon separates the port, so a bracketed IPv6 host keeps its own colons, and
    // ":8080" yields an empty host, meaning all interfaces.
    std::size_t colon = address.rfind(':');
    if (colon == std::string::npos) return "listen tcp " + address + ": missing port in address";
    std::string host = address.substr(0, colon);
    std::string port_text = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned long want_port = 0;
    {
        char* end = nullptr;
        want_port = std::strtoul(port_text.c_str(), &end, 10);
        // The empty check is needed because strtoul reads "" as 0 with `end` on the terminator.
        // Port 0 is valid and lets the kernel choose.
        if (port_text.empty() || *end != '\0' || want_port > 65535)
            return "listen tcp " + address + ": invalid port \"" + port_text + "\"";
    }

    // The option is tested first, so a server that does not inherit leaves the one-time claim to a
    // later one.
    if (opt.inherit_listener && !g_inherited_taken.exchange(true)) {
        int fd = -1;
        if (ParseFd(std::getenv(kReadyFdEnv), fd)) {
            struct stat st {};
            // The number is believed only if it really is a pipe, since it may by now name some
            // other descriptor.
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
                // With a wanted port of 0 any inherited port is accepted. A mismatched listener is
                // closed, or this process would hold a listening socket it never accepts from.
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
                // The adopted socket is already bound and listening, so the steps below are
                // skipped.
                return {};
            }
        }
    }

    boost::system::error_code ec;
    std::vector<tcp::endpoint> endpoints;
    if (host.empty()) {
        // IPv6 comes first because that socket also takes IPv4 once v6_only is off; the IPv4
        // endpoint is the fallback.
        endpoints.emplace_back(tcp::v6(), static_cast<unsigned short>(want_port));
        endpoints.emplace_back(tcp::v4(), static_cast<unsigned short>(want_port));
    } else {
        auto ip = net::ip::make_address(host, ec);
        if (!ec) {
            endpoints.emplace_back(ip, static_cast<unsigned short>(want_port));
        } else {
            // The blocking resolve needs an io_context only to construct the resolver; it is never
            // run.
            net::io_context tmp;
            tcp::resolver resolver(tmp);
            auto results = resolver.resolve(host, port_text, ec);
            if (ec) return "listen tcp " + address + ": lookup " + host + ": " + ec.message();
            for (const auto& r : results) endpoints.push_back(r.endpoint());
        }
    }
    std::string last_error = "no address";
    for (const auto& ep : endpoints) {
        // Drops the socket of a failed earlier attempt, as open() fails on an acceptor that is
        // already open.
        acceptor->close(ec);
        acceptor->open(ep.protocol(), ec);
        if (ec) {
            last_error = "socket: " + ec.message();
            continue;
        }
        // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
        acceptor->set_option(net::socket_base::reuse_address(true), ec);
        ::fcntl(acceptor->native_handle(), F_SETFD, FD_CLOEXEC);
        // Must come before bind; the option cannot be changed afterwards.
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
        // Read back from the socket because a requested port 0 has been replaced by the kernel's
        // choice. The first endpoint that listens ends the search.
        port = acceptor->local_endpoint().port();
        return {};
    }
    acceptor->close(ec);
    return "listen tcp " + address + ": " + last_error;
}

// Keeps one accept pending: each completion arms the next, so `next_shard` needs no lock. The
// shard is picked when arming, because the socket is created on that shard's loop; with three
// shards the order is 0, 1, 2, 0, and failed or refused accepts use up a turn too.
void Server::Impl::Accept() {
    Shard& target = *shards[next_shard];
    next_shard = (next_shard + 1) % shards.size();
    acceptor->async_accept(target.ioc, [this, &target](boost::system::error_code ec, tcp::socket socket) {
        // The acceptor was closed or cancelled; returning without rearming ends the chain.
        if (ec == net::error::operation_aborted) return;
        if (ec) {
            if (draining.load()) return;
            // Out of descriptors and similar: try again shortly instead of spinning.
            accept_note.Say("accept: " + ec.message());
            // Held as a member because destroying the timer would cancel its wait.
            accept_retry = std::make_unique<net::steady_timer>(shards[0]->ioc, std::chrono::milliseconds(50));
            accept_retry->async_wait([this](boost::system::error_code e) {
                // Checked again, as the drain may have begun during the 50 ms.
                if (!e && !draining.load()) Accept();
            });
            return;
        }
        // A connection the kernel handed over just as the drain began is still served (its client is waiting).
        boost::system::error_code ignored;
        // Asio accepts without close-on-exec: a successor or a helper program must not inherit the connection.
        ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
        socket.set_option(tcp::no_delay(true), ignored);
        // Beyond the connection limit the newcomer is closed at once: descriptors stay for the connections served.
        if (static_cast<std::size_t>(connections.load()) >= max_connections) {
            socket.close(ignored);
            limit_note.Say("connection limit (" + std::to_string(max_connections) + ") reached; closing new connections");
            if (!draining.load()) Accept();
            return;
        }
        tcp::endpoint remote = socket.remote_endpoint(ignored);
        // Counted before the object exists, since its destructor reports one connection fewer.
        ++connections;
        auto conn = std::make_shared<Connection>(*this, target, std::move(socket), RemoteIp(remote));
        // Start must run on the shard's thread. The captured shared_ptr keeps the connection alive
        // until then; the shard's registry holds only weak pointers.
        net::post(target.ioc, [conn] { conn->Start(); });
        if (!draining.load()) Accept();
    });
}

}  // namespace http
