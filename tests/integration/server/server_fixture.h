#pragma once
// A working directory for one run of the real server binary: a configuration built from a base plus a table of
// overrides, copies of the shipped message catalogues, a page template, static pages and stored files. Shared by the
// server and start-up database suites; header-only because each test folder is its own executable.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace srvtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The variables that choose the configuration file or hand over a listener must come from each test alone, never from
// the shell that runs the suite.
inline const bool kEnvironmentCleared = [] {
    for (const char* name : {"CONFIG", "SERVER_MODE", "LISTEN_FD", "LISTEN_READY_FD"}) unsetenv(name);
    return true;
}();

// The server binary this program runs: a private copy of SERVER_BINARY, taken once the file has stopped changing. Other
// work in the same tree relinks the binary at any moment; a copy keeps every test of one run on the same, complete
// executable (a graceful restart re-executes the copy too).
class BinaryCopy {
public:
    BinaryCopy() {
        const fs::path source = SERVER_BINARY;
        dir_ = fs::temp_directory_path() / ("server-under-test." + std::to_string(::getpid()));
        fs::create_directories(dir_);
        for (int attempt = 0; attempt < 240; ++attempt) {
            std::error_code ec;
            const auto size = fs::file_size(source, ec);
            const auto mtime = ec ? fs::file_time_type{} : fs::last_write_time(source, ec);
            if (!ec && size > 0 && fs::file_time_type::clock::now() - mtime > 3s) {
                fs::copy_file(source, dir_ / "server", fs::copy_options::overwrite_existing, ec);
                std::error_code again;
                if (!ec && fs::file_size(dir_ / "server", again) == size &&
                    fs::last_write_time(source, again) == mtime) {
                    fs::permissions(dir_ / "server", fs::perms::owner_all, fs::perm_options::add);
                    path_ = (dir_ / "server").string();
                    return;
                }
            }
            std::this_thread::sleep_for(500ms);
        }
        // Never settled: run it in place and let the tests say what happens.
        path_ = source.string();
    }
    ~BinaryCopy() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const std::string& path() const { return path_; }

private:
    fs::path dir_;
    std::string path_;
};

inline const std::string& ServerBinary() {
    static const BinaryCopy copy;
    return copy.path();
}

// One override: a key path joined with "." and the YAML text of its value ("true", "\"7d\"", "{a: 1}", "[...]").
struct Override {
    std::string key;
    std::string yaml;
};
using Overrides = std::vector<Override>;

// Quotes text as a YAML double-quoted scalar.
inline std::string Q(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// The base configuration: no primary database, no database list, no Redis, no timer, a quiet log under ./log.
inline std::string BaseConfig(int port) {
    return R"(jwt:
  signing-key: test-signing-key
  expires-time: 7d
  buffer-time: 1d
  issuer: test-issuer
zap:
  level: info
  prefix: ""
  format: console
  director: log
  encode-level: LowercaseLevelEncoder
  stacktrace-key: stacktrace
  max-age: 7
  show-line: false
  log-in-console: false
redis:
  db: 0
  addr: 127.0.0.1:1
  password: ""
system:
  env: public
  addr: )" +
           std::to_string(port) +
           R"(
  db-type: mysql
  oss-type: local
  use-multipoint: false
  use-redis: false
mysql:
  db-name: ""
pgsql:
  db-name: ""
oracle:
  db-name: ""
db-list: []
local:
  path: uploads/file
  store-path: uploads/file
timer:
  start: false
  spec: "@daily"
  with_seconds: false
language:
  language: en
  dir: ./resource/lang/
server-list: []
)";
}

inline void SetPath(YAML::Node root, const std::string& dotted, const YAML::Node& value) {
    std::vector<std::string> parts;
    std::stringstream ss(dotted);
    for (std::string p; std::getline(ss, p, '.');) parts.push_back(p);
    YAML::Node cur = root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (!cur[parts[i]] || !cur[parts[i]].IsMap()) cur[parts[i]] = YAML::Node(YAML::NodeType::Map);
        cur.reset(cur[parts[i]]);
    }
    cur[parts.back()] = value;
}

inline std::string ConfigText(int port, const Overrides& overrides) {
    YAML::Node root = YAML::Load(BaseConfig(port));
    for (const auto& o : overrides) SetPath(root, o.key, YAML::Load(o.yaml));
    YAML::Emitter out;
    out << root;
    return std::string(out.c_str()) + "\n";
}

// Local date as the log writer names its day directories.
inline std::string Today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

inline std::string ReadText(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline std::size_t Count(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (auto pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + needle.size())) ++n;
    return n;
}

// Both captured streams and the exit status so far, for failure messages.
inline std::string Output(testsupport::Child& c) {
    const int status = c.Wait(std::chrono::milliseconds(0));
    return std::string(status == -1 ? "\n(running)" : "\n(exit status " + std::to_string(status) + ")") +
           "\n--- stdout ---\n" + c.Stdout() + "\n--- stderr ---\n" + c.Stderr() + "\n--------------";
}

// A plain request through the shared client.
inline testsupport::HttpAnswer Request(const std::string& method, const std::string& url,
                                       std::vector<std::string> headers = {}) {
    testsupport::HttpRequest r;
    r.method = method;
    r.url = url;
    r.headers = std::move(headers);
    return testsupport::Http(r);
}
inline testsupport::HttpAnswer Get(const std::string& url, std::vector<std::string> headers = {}) {
    return Request("GET", url, std::move(headers));
}

// True when a TCP connection to 127.0.0.1:port is accepted by the kernel right now.
inline bool Connectable(int port, int* error = nullptr) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (error) *error = rc == 0 ? 0 : errno;
    ::close(fd);
    return rc == 0;
}

// A server binary run inside one temporary working directory.
class ServerDir {
public:
    explicit ServerDir(const Overrides& overrides = {}) : port_(testsupport::FreePort()) {
        const fs::path lang_src = fs::path(SOURCE_DIR) / "server" / "resource" / "lang";
        fs::create_directories(path() / "resource" / "lang");
        for (const auto& e : fs::directory_iterator(lang_src))
            if (e.is_regular_file()) fs::copy_file(e.path(), path() / "resource" / "lang" / e.path().filename());
        dir_.Write("templates/x/index.tmpl", ReadText(fs::path(SOURCE_DIR) / "server/templates/pages/index.tmpl"));
        dir_.Write("resource/page/a.html", "<p>form page</p>\n");
        dir_.Write("resource/page/sub/b.js", "var b = 1;\n");
        dir_.Write("uploads/file/x.txt", "stored file\n");
        dir_.Write("uploads/file/sub/y.txt", "nested\n");
        WriteConfig(overrides);
    }

    const fs::path& path() const { return dir_.path(); }
    int port() const { return port_; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    void WriteConfig(const Overrides& overrides, const std::string& name = "config.yaml") const {
        dir_.Write(name, ConfigText(port_, overrides));
    }
    void Write(const std::string& rel, const std::string& content) const { dir_.Write(rel, content); }

    // Every day directory of the log, in name order; a run may straddle midnight.
    std::vector<fs::path> DayDirs() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(path() / "log", ec))
            if (e.is_directory()) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The text of <level>.log over all day directories.
    std::string Log(const std::string& level) const {
        std::string all;
        for (const auto& d : DayDirs()) all += ReadText(d / (level + ".log"));
        return all;
    }
    std::string AllLogs() const {
        std::string all;
        for (const char* l : {"debug", "info", "warn", "error", "dpanic", "panic", "fatal"}) all += Log(l);
        return all;
    }
    bool WaitForLog(const std::string& level, const std::string& needle,
                    std::chrono::milliseconds timeout = 10s) const {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            if (Log(level).find(needle) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    std::unique_ptr<testsupport::Child> Start(const std::vector<std::string>& args = {"-c", "config.yaml"},
                                              const std::map<std::string, std::string>& env = {}) const {
        (void)kEnvironmentCleared;
        return std::make_unique<testsupport::Child>(ServerBinary(), args, path(), env);
    }

    // Waits for the announcement and then for the listener (the line is written just before binding). Gives up as soon
    // as the process has ended.
    bool WaitServing(testsupport::Child& c, std::chrono::milliseconds timeout = 15s) const {
        const std::string needle = "address->:" + std::to_string(port_);
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (c.Stdout().find(needle) != std::string::npos && Connectable(port_)) return true;
            if (!c.Running()) return false;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

private:
    testsupport::TempDir dir_;
    int port_;
};

// The raw answer to hand-written request bytes: the status code (0 when none arrived) and why it ended.
struct RawAnswer {
    int status = 0;
    std::string head;
    std::string error;
};

// A connection to 127.0.0.1:port with 10 s send and receive time limits (a hang shows as a failure, never as a stuck
// suite); -1 with errno set when the connection is refused.
inline int Dial(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// Sends `request` as is and reads the status line and headers of the answer. A peer that closes while we send is
// reported in `error`, with whatever answer it managed to send first.
inline RawAnswer RawHttp(int port, const std::string& request) {
    RawAnswer ans;
    const int fd = Dial(port);
    if (fd < 0) {
        ans.error = std::string("connect: ") + std::strerror(errno);
        return ans;
    }
    std::size_t sent = 0;
    while (sent < request.size()) {
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            ans.error = std::string("send: ") + std::strerror(errno);
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string in;
    char buf[8192];
    while (in.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            if (ans.error.empty()) ans.error = n == 0 ? "closed" : std::string("recv: ") + std::strerror(errno);
            break;
        }
        in.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    ans.head = in.substr(0, in.find("\r\n\r\n"));
    if (in.rfind("HTTP/1.", 0) == 0 && in.size() >= 12) ans.status = std::atoi(in.substr(9, 3).c_str());
    return ans;
}

}  // namespace srvtest
