#include "platform/http/engine.h"

#include <arpa/inet.h>
#include <cxxabi.h>
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <typeinfo>
#include <unordered_map>

#include <kainjow/mustache.hpp>
#include <nlohmann/json.hpp>

#include "platform/http/files.h"
#include "platform/http/internal.h"
#include "platform/http/url.h"

namespace http {
namespace {

constexpr std::string_view kAnyMethods[] = {"GET",     "POST",   "PUT",     "PATCH", "HEAD",
                                            "OPTIONS", "DELETE", "CONNECT", "TRACE"};

struct Route {
    std::string pattern;
    HandlersChain chain;
};

struct PrefixRoute {
    std::string prefix;  // without trailing '/'; "" for the root
    Route route;
};

struct MethodTable {
    std::string method;
    std::unordered_map<std::string, Route> exact;
    std::vector<PrefixRoute> prefixes;  // longest first
};

const Route* Match(const MethodTable& t, const std::string& path) {
    auto it = t.exact.find(path);
    if (it != t.exact.end()) return &it->second;
    for (const auto& p : t.prefixes) {
        if (path.size() > p.prefix.size() && path.compare(0, p.prefix.size(), p.prefix) == 0 &&
            path[p.prefix.size()] == '/')
            return &p.route;
    }
    return nullptr;
}

struct Cidr {
    int family = 0;  // AF_INET or AF_INET6
    std::array<unsigned char, 16> addr{};
    int bits = 0;
};

// Parses an address (v4-mapped IPv6 addresses count as IPv4).
bool ParseIp(std::string_view text, int& family, std::array<unsigned char, 16>& addr) {
    std::string s(text);
    addr.fill(0);
    if (inet_pton(AF_INET, s.c_str(), addr.data()) == 1) {
        family = AF_INET;
        return true;
    }
    if (inet_pton(AF_INET6, s.c_str(), addr.data()) == 1) {
        static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (std::memcmp(addr.data(), kMapped, 12) == 0) {
            std::memmove(addr.data(), addr.data() + 12, 4);
            std::fill(addr.begin() + 4, addr.end(), 0);
            family = AF_INET;
        } else {
            family = AF_INET6;
        }
        return true;
    }
    return false;
}

std::optional<Cidr> ParseCidr(std::string_view text) {
    Cidr c;
    std::size_t slash = text.find('/');
    if (!ParseIp(text.substr(0, slash), c.family, c.addr)) return std::nullopt;
    int max = c.family == AF_INET ? 32 : 128;
    c.bits = max;
    if (slash != std::string_view::npos) {
        std::string_view b = text.substr(slash + 1);
        if (b.empty() || b.size() > 3) return std::nullopt;
        int v = 0;
        for (char ch : b) {
            if (ch < '0' || ch > '9') return std::nullopt;
            v = v * 10 + (ch - '0');
        }
        if (v > max) return std::nullopt;
        c.bits = v;
    }
    return c;
}

bool CidrContains(const Cidr& c, int family, const std::array<unsigned char, 16>& addr) {
    if (c.family != family) return false;
    int full = c.bits / 8, rest = c.bits % 8;
    if (std::memcmp(c.addr.data(), addr.data(), static_cast<std::size_t>(full)) != 0) return false;
    if (rest == 0) return true;
    unsigned char mask = static_cast<unsigned char>(0xff << (8 - rest));
    return (c.addr[static_cast<std::size_t>(full)] & mask) == (addr[static_cast<std::size_t>(full)] & mask);
}

std::string HtmlEscape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&#34;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// The directory of a static tree, opened once and reopened at most every second, so that a tree replaced or
// created after start-up is followed without opening the root on every request.
class StaticRoot {
public:
    explicit StaticRoot(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    // A descriptor of the root (O_PATH), shared: a refresh never closes it under a request still using it.
    std::shared_ptr<const int> Fd() {
        auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mu_);
        if (!fd_ || now - opened_ > std::chrono::seconds(1)) {
            // A root that cannot be opened is tried again on the next request, not cached.
            int fd = ::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                fd_ = nullptr;
                return nullptr;
            }
            opened_ = now;
            fd_ = std::shared_ptr<const int>(new int(fd), [](const int* p) {
                ::close(*p);
                delete p;
            });
        }
        return fd_;
    }

private:
    std::string path_;
    std::mutex mu_;
    std::shared_ptr<const int> fd_;
    std::chrono::steady_clock::time_point opened_;
};

// Opens `rel` (no leading '/', "." for the root itself) below the root, refusing anything that resolves outside.
int OpenBeneath(StaticRoot& root, const std::string& rel) {
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    auto rootfd = root.Fd();
    if (!rootfd) return -1;
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int fd = static_cast<int>(::syscall(SYS_openat2, *rootfd, rel.c_str(), &how, sizeof how));
    if (fd >= 0) return fd;
    // EXDEV: the kernel saw a step outside the root (or an absolute symbolic link). Absolute links that land back
    // inside the root are legitimate, so decide on the resolved real path; also where openat2 is unavailable.
    if (errno != EXDEV && errno != ENOSYS && errno != EPERM) return -1;
    char real_root[PATH_MAX], real_target[PATH_MAX];
    if (!::realpath(root.path().c_str(), real_root)) return -1;
    std::string target = root.path() + "/" + rel;
    if (!::realpath(target.c_str(), real_target)) return -1;
    std::string_view r(real_root), t(real_target);
    bool inside = t == r || (t.size() > r.size() && t.compare(0, r.size(), r) == 0 &&
                             (r.back() == '/' || t[r.size()] == '/'));
    if (!inside) return -1;
    return ::open(real_target, flags);
}

void NotFound(Context& c) { c.String(404, "404 page not found"); }

void ListDirectory(Context& c, int dirfd) {
    int dup = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = dup >= 0 ? ::fdopendir(dup) : nullptr;
    if (!dir) {
        if (dup >= 0) ::close(dup);
        c.String(500, "error reading directory");
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool is_dir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0) is_dir = S_ISDIR(st.st_mode);
        }
        if (is_dir) name.push_back('/');
        names.push_back(std::move(name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    std::string page = "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
    for (const auto& n : names) {
        // "./" keeps a name with ':' from reading as a URL scheme.
        page += "<a href=\"./" + HtmlEscape(PathEscape(n)) + "\">" + HtmlEscape(n) + "</a>\n";
    }
    page += "</pre>\n";
    c.Data(200, "text/html; charset=utf-8", std::move(page));
}

std::string WithQuery(const Context& c, std::string location) {
    if (!c.RawQuery().empty()) {
        location.push_back('?');
        location.append(c.RawQuery());
    }
    return location;
}

void ServeStatic(Context& c, StaticRoot& root, std::string_view rel, bool list) {
    if (rel.find('\0') != std::string_view::npos) return NotFound(c);
    const bool trailing = !rel.empty() && rel.back() == '/';
    std::string clean = CleanPath(rel);
    std::string relpath = clean == "/" ? std::string(".") : clean.substr(1);
    int fd = OpenBeneath(root, relpath);
    if (fd < 0) return NotFound(c);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return NotFound(c);
    }
    std::string base = clean.substr(clean.find_last_of('/') + 1);
    if (S_ISDIR(st.st_mode)) {
        if (!trailing) {
            ::close(fd);
            c.Redirect(301, WithQuery(c, "./" + PathEscape(base) + "/"));
            return;
        }
        struct open_how how {};
        how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        int index = static_cast<int>(::syscall(SYS_openat2, fd, "index.html", &how, sizeof how));
        struct stat ist {};
        if (index >= 0 && ::fstat(index, &ist) == 0 && S_ISREG(ist.st_mode)) {
            ::close(fd);
            ServeOpenFile(c, index, "index.html", &ist);
            return;
        }
        if (index >= 0) ::close(index);
        if (list) {
            ListDirectory(c, fd);
        } else {
            NotFound(c);
        }
        ::close(fd);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return NotFound(c);
    }
    if (trailing) {
        ::close(fd);
        c.Redirect(301, WithQuery(c, "../" + PathEscape(base)));
        return;
    }
    ServeOpenFile(c, fd, clean, &st);
}

kainjow::mustache::data ToMustache(const nlohmann::json& j) {
    using kainjow::mustache::data;
    switch (j.type()) {
        case nlohmann::json::value_t::object: {
            data d{data::type::object};
            for (auto it = j.begin(); it != j.end(); ++it) d.set(it.key(), ToMustache(it.value()));
            return d;
        }
        case nlohmann::json::value_t::array: {
            data d{data::type::list};
            for (const auto& v : j) d.push_back(ToMustache(v));
            return d;
        }
        case nlohmann::json::value_t::string:
            return data(j.get<std::string>());
        case nlohmann::json::value_t::boolean:
            return data(j.get<bool>());
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            return data(false);
        default:
            return data(j.dump());
    }
}

struct Template {
    std::string file;
    std::unique_ptr<kainjow::mustache::mustache> tpl;
    std::mutex mu;  // render() keeps error state in the object
};

void WriteAll(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::write(fd, s.data(), s.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        s.remove_prefix(static_cast<std::size_t>(n));
    }
}

// "2006/01/02 - 15:04:05" in local time, cached per second: every request logs it.
std::string LogTime() {
    thread_local std::time_t cached = 0;
    thread_local char text[32];
    std::time_t now = std::time(nullptr);
    if (now != cached) {
        cached = now;
        std::tm tm{};
        localtime_r(&now, &tm);
        std::strftime(text, sizeof text, "%Y/%m/%d - %H:%M:%S", &tm);
    }
    return text;
}

std::string FormatLatency(std::chrono::nanoseconds d) {
    char buf[32];
    long long ns = d.count();
    if (ns < 1000) {
        std::snprintf(buf, sizeof buf, "%lldns", ns);
    } else if (ns < 1000000) {
        std::snprintf(buf, sizeof buf, "%.3fµs", static_cast<double>(ns) / 1e3);
    } else if (ns < 1000000000) {
        std::snprintf(buf, sizeof buf, "%.3fms", static_cast<double>(ns) / 1e6);
    } else {
        std::snprintf(buf, sizeof buf, "%.3fs", static_cast<double>(ns) / 1e9);
    }
    return buf;
}

// Quotes a request path for a log line: control bytes and quotes are escaped so a path cannot forge lines.
void AppendQuoted(std::string& out, std::string_view s) {
    out.push_back('"');
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
}

std::string ExceptionType() {
    std::type_info* t = abi::__cxa_current_exception_type();
    if (!t) return "unknown exception";
    int status = 0;
    char* name = abi::__cxa_demangle(t->name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : t->name();
    std::free(name);
    return out;
}

}  // namespace

// ---- Engine::Impl ------------------------------------------------------------------------------------------------

struct Engine::Impl {
    std::vector<MethodTable> methods;
    HandlersChain no_route_chain;
    HandlersChain redirect_chain;
    std::vector<Cidr> trusted;
    std::map<std::string, std::unique_ptr<Template>, std::less<>> templates;

    MethodTable& Table(std::string_view method) {
        for (auto& t : methods)
            if (t.method == method) return t;
        methods.push_back(MethodTable{std::string(method), {}, {}});
        return methods.back();
    }
    const MethodTable* Find(std::string_view method) const {
        for (const auto& t : methods)
            if (t.method == method) return &t;
        return nullptr;
    }
};

// ---- RouterGroup -------------------------------------------------------------------------------------------------

void RouterGroup::AddStep(Handler h) {
    if (!h) throw std::logic_error("http: empty middleware step");
    steps_.push_back(std::move(h));
    if (engine_ == this) engine_->StepsChanged();
}

RouterGroup RouterGroup::MakeGroup(std::string_view relative_path, HandlersChain steps) const {
    for (const auto& h : steps)
        if (!h) throw std::logic_error("http: empty middleware step");
    return RouterGroup(engine_, AbsolutePath(relative_path), Combine(std::move(steps)));
}

std::string RouterGroup::AbsolutePath(std::string_view relative_path) const {
    return JoinPaths(base_path_, relative_path);
}

HandlersChain RouterGroup::Combine(HandlersChain handlers) const {
    HandlersChain out;
    out.reserve(steps_.size() + handlers.size());
    out.insert(out.end(), steps_.begin(), steps_.end());
    for (auto& h : handlers) out.push_back(std::move(h));
    return out;
}

void RouterGroup::Handle(std::string_view method, std::string_view relative_path, HandlersChain handlers) {
    if (method.empty()) throw std::logic_error("http: empty method");
    if (handlers.empty()) throw std::logic_error("http: no handler for " + std::string(relative_path));
    for (const auto& h : handlers)
        if (!h) throw std::logic_error("http: empty handler for " + std::string(relative_path));
    engine_->AddRoute(method, AbsolutePath(relative_path), Combine(std::move(handlers)));
}

void RouterGroup::HandleAny(std::string_view relative_path, HandlersChain handlers) {
    for (auto m : kAnyMethods) Handle(m, relative_path, handlers);
}

void RouterGroup::Static(std::string_view relative_path, std::string root, bool list_directories) {
    std::string prefix = AbsolutePath(relative_path);
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    auto tree = std::make_shared<StaticRoot>(std::move(root));
    Handler h = [prefix, tree, list_directories](Context& c) {
        ServeStatic(c, *tree, std::string_view(c.Path()).substr(prefix.size()), list_directories);
    };
    engine_->AddPrefixRoute("GET", prefix, Combine({h}));
    engine_->AddPrefixRoute("HEAD", prefix, Combine({h}));
}

void RouterGroup::StaticFile(std::string_view relative_path, std::string file) {
    Handler h = [file = std::move(file)](Context& c) { c.File(file); };
    Handle("GET", relative_path, {h});
    Handle("HEAD", relative_path, {h});
}

// ---- Engine ------------------------------------------------------------------------------------------------------

Engine::Engine() : RouterGroup(this, "/", {}), impl_(std::make_unique<Impl>()) {
    std::string err =
        SetTrustedProxies({"127.0.0.0/8", "::1/128", "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "fc00::/7"});
    (void)err;
    StepsChanged();
}

Engine::~Engine() = default;

std::unique_ptr<Engine> Engine::Default() {
    auto e = std::make_unique<Engine>();
    e->Use(Logger(), Recovery());
    return e;
}

void Engine::StepsChanged() {
    impl_->no_route_chain = steps_;
    impl_->redirect_chain = steps_;
    impl_->redirect_chain.push_back([](Context& c) {
        std::string_view raw = c.RawPath();
        std::string location;
        if (!raw.empty() && raw.back() == '/') {
            location.assign(raw.substr(0, raw.size() - 1));
        } else {
            location.assign(raw);
            location.push_back('/');
        }
        // "//host/" would send the client to another site.
        std::size_t lead = location.find_first_not_of('/');
        if (lead == std::string::npos) lead = location.size();
        if (lead > 1) location.erase(0, lead - 1);
        c.Redirect(c.Method() == "GET" ? 301 : 307, WithQuery(c, std::move(location)));
    });
}

void Engine::AddRoute(std::string_view method, std::string path, HandlersChain chain) {
    if (path.empty() || path[0] != '/') throw std::logic_error("http: path must begin with '/': " + path);
    MethodTable& t = impl_->Table(method);
    if (t.exact.count(path))
        throw std::logic_error("http: route registered twice: " + std::string(method) + " " + path);
    Route r{path, std::move(chain)};
    t.exact.emplace(std::move(path), std::move(r));
}

void Engine::AddPrefixRoute(std::string_view method, std::string prefix, HandlersChain chain) {
    if (!prefix.empty() && prefix[0] != '/') throw std::logic_error("http: path must begin with '/': " + prefix);
    MethodTable& t = impl_->Table(method);
    for (const auto& p : t.prefixes)
        if (p.prefix == prefix)
            throw std::logic_error("http: static tree registered twice: " + std::string(method) + " " + prefix);
    t.prefixes.push_back(PrefixRoute{prefix, Route{prefix + "/*filepath", std::move(chain)}});
    std::stable_sort(t.prefixes.begin(), t.prefixes.end(),
                     [](const PrefixRoute& a, const PrefixRoute& b) { return a.prefix.size() > b.prefix.size(); });
}

std::vector<std::string> Engine::Routes() const {
    std::vector<std::string> out;
    for (const auto& t : impl_->methods) {
        for (const auto& [path, r] : t.exact) out.push_back(t.method + " " + r.pattern);
        for (const auto& p : t.prefixes) out.push_back(t.method + " " + p.route.pattern);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void Engine::Serve(Context& c) const {
    Context::State& s = c.state();
    s.engine = this;
    const MethodTable* t = impl_->Find(s.method);
    if (t) {
        if (const Route* r = Match(*t, s.path)) {
            s.full_path = r->pattern;
            s.chain = &r->chain;
            c.Next();
            return;
        }
        if (s.path.size() > 1) {
            std::string other = s.path.back() == '/' ? s.path.substr(0, s.path.size() - 1) : s.path + "/";
            if (Match(*t, other)) {
                s.chain = &impl_->redirect_chain;
                c.Next();
                return;
            }
        }
    }
    s.status = 404;
    s.chain = &impl_->no_route_chain;
    c.Next();
    if (!c.Written() && c.ResponseStatus() == 404) c.String(404, "404 page not found");
}

std::string Engine::SetTrustedProxies(const std::vector<std::string>& cidrs) {
    std::vector<Cidr> parsed;
    for (const auto& text : cidrs) {
        auto c = ParseCidr(text);
        if (!c) return text;
        parsed.push_back(*c);
    }
    impl_->trusted = std::move(parsed);
    return {};
}

bool Engine::IsTrustedProxy(std::string_view ip) const {
    if (impl_->trusted.empty()) return false;
    int family = 0;
    std::array<unsigned char, 16> addr{};
    if (!ParseIp(ip, family, addr)) return false;
    for (const auto& c : impl_->trusted)
        if (CidrContains(c, family, addr)) return true;
    return false;
}

std::string Engine::LoadHTMLGlob(const std::string& pattern) {
    glob_t g{};
    int rc = ::glob(pattern.c_str(), 0, nullptr, &g);
    std::vector<std::string> files;
    if (rc == 0)
        for (std::size_t i = 0; i < g.gl_pathc; ++i) files.emplace_back(g.gl_pathv[i]);
    ::globfree(&g);
    std::map<std::string, std::unique_ptr<Template>, std::less<>> loaded;
    for (const auto& f : files) {
        struct stat st {};
        if (::stat(f.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::ifstream in(f, std::ios::binary);
        if (!in) return "html template: cannot read " + f;
        std::stringstream text;
        text << in.rdbuf();
        auto t = std::make_unique<Template>();
        t->file = f;
        t->tpl = std::make_unique<kainjow::mustache::mustache>(text.str());
        if (!t->tpl->is_valid()) return "html template " + f + ": " + t->tpl->error_message();
        std::string name = f.substr(f.find_last_of('/') + 1);
        loaded[name] = std::move(t);  // the same name in two folders: the later file wins
    }
    if (loaded.empty()) return "html template: pattern matches no files: `" + pattern + "`";
    impl_->templates = std::move(loaded);
    return {};
}

std::string Engine::RenderHTML(std::string_view name, const nlohmann::json& data) const {
    auto it = impl_->templates.find(name);
    if (it == impl_->templates.end())
        throw std::runtime_error("html template: \"" + std::string(name) + "\" is undefined");
    kainjow::mustache::data d = ToMustache(data);
    Template& t = *it->second;
    std::lock_guard lock(t.mu);
    std::string out = t.tpl->render(d);
    if (!t.tpl->is_valid()) throw std::runtime_error("html template " + t.file + ": " + t.tpl->error_message());
    return out;
}

std::string LocalResponse::Header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (EqualsIgnoreCase(k, name)) return v;
    return {};
}

LocalResponse Engine::Perform(const LocalRequest& request) const {
    Context c;
    Context::State& s = c.state();
    s.method = request.method;
    LocalResponse out;
    if (!SetTarget(s, request.target)) {
        out.status = 400;
        out.body = "400 Bad Request";
        return out;
    }
    s.headers = request.headers;
    s.body = request.body;
    s.body_size = request.body.size();
    s.remote_ip = request.remote_ip;
    const char* tmp = std::getenv("TMPDIR");
    s.temp_dir = tmp && *tmp ? tmp : "/tmp";
    Serve(c);
    out.status = s.status;
    out.headers = s.resp_headers;
    out.body = c.ResponseBody();
    if (!out.body.empty() && out.Header("Content-Type").empty())
        out.headers.Add("Content-Type", "text/plain; charset=utf-8");
    if (s.method == "HEAD") out.body.clear();
    return out;
}

// ---- built-in steps ----------------------------------------------------------------------------------------------

Handler Logger() {
    return Logger([](std::string_view line) { WriteAll(1, line); });
}

Handler Logger(std::function<void(std::string_view)> sink) {
    return [sink = std::move(sink)](Context& c) {
        auto start = std::chrono::steady_clock::now();
        c.Next();
        auto latency = std::chrono::steady_clock::now() - start;
        char head[96];
        std::snprintf(head, sizeof head, "[HTTP] %s | %3d | %13s | %15s | %-7s ", LogTime().c_str(), c.ResponseStatus(),
                      FormatLatency(latency).c_str(), c.ClientIP().c_str(), std::string(c.Method()).c_str());
        std::string line = head;
        AppendQuoted(line, c.Path());
        if (!c.Errors().empty()) {
            line.push_back('\n');
            line += c.ErrorsText();
        } else {
            line.push_back('\n');
        }
        sink(line);
    };
}

Handler Recovery() {
    return Recovery([](std::string_view text) { WriteAll(2, text); });
}

Handler Recovery(std::function<void(std::string_view)> sink) {
    return [sink = std::move(sink)](Context& c) {
        try {
            c.Next();
        } catch (...) {
            std::string type = ExceptionType();
            std::string what;
            try {
                throw;
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            std::string text = "[Recovery] " + LogTime() + " panic recovered:\n" + std::string(c.Method()) + " ";
            AppendQuoted(text, c.Path());
            text += "\n" + type + (what.empty() ? "" : ": " + what) + "\n";
            sink(text);
            if (!c.Written()) {
                c.state().resp_body.clear();
                c.state().CloseFile();
                c.AbortWithStatus(500);
            } else {
                c.Abort();
            }
        }
    };
}

Mode ModeFromEnvironment(std::string* error) {
    const char* v = std::getenv(kModeEnvVar);
    std::string_view s = v ? v : "";
    if (s.empty() || s == "debug") return Mode::Debug;
    if (s == "release") return Mode::Release;
    if (s == "test") return Mode::Test;
    if (error)
        *error = std::string(kModeEnvVar) + " must be one of debug, release, test (it is \"" + std::string(s) + "\")";
    return Mode::Debug;
}

const char* ModeName(Mode mode) {
    switch (mode) {
        case Mode::Debug:
            return "debug";
        case Mode::Release:
            return "release";
        case Mode::Test:
            return "test";
    }
    return "debug";
}

}  // namespace http
