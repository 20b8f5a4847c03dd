#pragma once
// The HTTP engine: route groups with their middleware chains, static file trees, page templates and the built-in
// request logger and recovery steps. Routing is exact and case-sensitive (no path parameters); a static tree
// matches every path below its prefix. The engine is built once at start-up and read-only while serving, so it
// may be shared by all server threads without locks.
//
//   http::Engine engine;                        // no middleware; http::Engine::Default() adds Logger + Recovery
//   engine.Use(LanguageStep);                   // routes registered from here on run it
//   auto api = engine.Group("/api", TokenStep); // prefix and middleware for everything registered on `api`
//   api.POST("/user", AuditStep, CreateUser);   // chain: engine steps, group steps, AuditStep, CreateUser
//
// Wiring mistakes (a path without a leading '/', a route registered twice) throw std::logic_error at start-up.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/context.h"

namespace http {

class RouterGroup {
public:
    // Appends steps to this group; they run for routes registered on it (or on sub-groups) afterwards.
    template <class... H>
    RouterGroup& Use(H&&... steps) {
        (AddStep(Handler(std::forward<H>(steps))), ...);
        return *this;
    }

    // A sub-group: its prefix is joined to this one, its chain is this group's followed by `steps`.
    template <class... H>
    RouterGroup Group(std::string_view relative_path, H&&... steps) const {
        return MakeGroup(relative_path, {Handler(std::forward<H>(steps))...});
    }

    // Registers `relative_path` (joined to the group prefix) for one method. The chain is the group's steps
    // followed by `handlers`; the last one is normally the handler proper.
    void Handle(std::string_view method, std::string_view relative_path, HandlersChain handlers);
    template <class... H>
    void GET(std::string_view p, H&&... h) {
        Handle("GET", p, {Handler(std::forward<H>(h))...});
    }
    template <class... H>
    void POST(std::string_view p, H&&... h) {
        Handle("POST", p, {Handler(std::forward<H>(h))...});
    }
    template <class... H>
    void PUT(std::string_view p, H&&... h) {
        Handle("PUT", p, {Handler(std::forward<H>(h))...});
    }
    template <class... H>
    void DELETE(std::string_view p, H&&... h) {
        Handle("DELETE", p, {Handler(std::forward<H>(h))...});
    }
    template <class... H>
    void PATCH(std::string_view p, H&&... h) {
        Handle("PATCH", p, {Handler(std::forward<H>(h))...});
    }
    template <class... H>
    void HEAD(std::string_view p, H&&... h) {
        Handle("HEAD", p, {Handler(std::forward<H>(h))...});
    }
    template <class... H>
    void OPTIONS(std::string_view p, H&&... h) {
        Handle("OPTIONS", p, {Handler(std::forward<H>(h))...});
    }
    // GET, POST, PUT, PATCH, HEAD, OPTIONS, DELETE, CONNECT and TRACE.
    template <class... H>
    void Any(std::string_view p, H&&... h) {
        HandleAny(p, {Handler(std::forward<H>(h))...});
    }

    // Serves the files below `root` under `relative_path` for GET and HEAD, by their relative path. Directories
    // answer their index.html when present, otherwise an HTML listing when `list_directories` is true and 404
    // when it is false. Paths cannot leave `root`: ".." is resolved against the URL root and a file whose real
    // path (symbolic links resolved) lies outside `root` is answered 404.
    void Static(std::string_view relative_path, std::string root, bool list_directories = false);
    // Serves one file under an exact path (GET and HEAD).
    void StaticFile(std::string_view relative_path, std::string file);

    const std::string& BasePath() const { return base_path_; }
    std::size_t StepCount() const { return steps_.size(); }

    // Attaches a label to this group; routes registered on it (or on its later sub-groups) carry it. Labels name
    // what a chain does ("private", "audited") for route listings; routing ignores them.
    RouterGroup& Label(std::string label);
    const std::vector<std::string>& Labels() const { return labels_; }

protected:
    RouterGroup(Engine* engine, std::string base_path, HandlersChain steps, std::vector<std::string> labels = {})
        : engine_(engine), base_path_(std::move(base_path)), steps_(std::move(steps)), labels_(std::move(labels)) {}

private:
    void AddStep(Handler h);
    RouterGroup MakeGroup(std::string_view relative_path, HandlersChain steps) const;
    void HandleAny(std::string_view relative_path, HandlersChain handlers);
    std::string AbsolutePath(std::string_view relative_path) const;
    HandlersChain Combine(HandlersChain handlers) const;

    Engine* engine_;
    std::string base_path_;
    HandlersChain steps_;
    std::vector<std::string> labels_;

    friend class Engine;
};

// A request run through the engine without a socket (tests, tools). File answers are read into `body`.
struct LocalRequest {
    std::string method = "GET";
    std::string target = "/";  // path and query
    Values headers;
    std::string body;
    std::string remote_ip = "127.0.0.1";
};
struct LocalResponse {
    int status = 0;
    Values headers;
    std::string body;
    std::string Header(std::string_view name) const;
};

class Engine : public RouterGroup {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // An engine with Logger() and Recovery() installed, in that order.
    static std::unique_ptr<Engine> Default();

    // Loads every file matching the glob `pattern` (for example "./templates/*/*") as a mustache template named
    // by its file name. Returns "" on success, otherwise the error (it names the pattern when nothing matches).
    [[nodiscard]] std::string LoadHTMLGlob(const std::string& pattern);
    // Renders a loaded template; throws std::runtime_error when `name` is unknown.
    std::string RenderHTML(std::string_view name, const nlohmann::json& data) const;

    // Peers from which X-Forwarded-For / X-Real-IP are believed (addresses or CIDR blocks, IPv4 or IPv6).
    // Default: loopback and the private ranges (10/8, 172.16/12, 192.168/16, fc00::/7), where load balancers sit.
    // Returns "" or the first entry that is not an address or block.
    [[nodiscard]] std::string SetTrustedProxies(const std::vector<std::string>& cidrs);
    bool IsTrustedProxy(std::string_view ip) const;

    // Routes one request already parsed into `c` and runs its whole chain. Called concurrently.
    void Serve(Context& c) const;
    // The server's two halves of Serve. ServeInline routes and runs the chain's leading NonBlocking steps, on an
    // I/O thread: true when the chain finished there; false when it stopped before a step that may block, which
    // ServeRest then runs, with the rest of the chain, on a worker.
    bool ServeInline(Context& c) const;
    void ServeRest(Context& c) const;

    LocalResponse Perform(const LocalRequest& request) const;

    // Registered routes as "METHOD path" (static trees as "METHOD prefix/*filepath"), sorted.
    std::vector<std::string> Routes() const;
    struct RouteInfo {
        std::string method;
        std::string path;  // static trees as "prefix/*filepath"
        std::vector<std::string> labels;
        bool static_tree = false;  // a static tree or file
    };
    // Every route with its group labels, sorted by path, then method.
    std::vector<RouteInfo> RouteTable() const;

    struct Impl;

private:
    void AddRoute(std::string_view method, std::string path, HandlersChain chain, bool static_tree = false,
                  std::vector<std::string> labels = {});
    void AddPrefixRoute(std::string_view method, std::string prefix, HandlersChain chain,
                        std::vector<std::string> labels = {});
    void StepsChanged();

    std::unique_ptr<Impl> impl_;

    friend class RouterGroup;
};

// Marks a step that never waits on anything but memory and local files (and so may run on the server's I/O
// thread): it neither queries a database nor calls a remote service nor waits on a lock held across either. A
// marked step that calls Next and acts after it returns must handle Context::Suspended; one that finds it must
// block after all calls Context::Offload first. The steps of static trees and files, Logger and Recovery are marked.
Handler NonBlocking(Handler step);
// Whether `step` was marked by NonBlocking.
bool IsNonBlocking(const Handler& step);

// One line per request on standard output, after the chain returned:
//   [HTTP] 2024/05/01 - 13:45:12 | 200 |    1.234ms |  203.0.113.7 | GET      "/base/login"
// The line goes through the process's buffered standard-output writer (logging::Stdout): a request thread never
// waits on the terminal or pipe behind standard output.
Handler Logger();
// The same, written to `sink` (one call per line, newline included). `sink` is called concurrently.
Handler Logger(std::function<void(std::string_view line)> sink);

// Catches any exception escaping the later steps: logs its type and message with the request line on standard
// error and, if nothing was written yet, answers 500 with an empty body. The server goes on serving.
Handler Recovery();
Handler Recovery(std::function<void(std::string_view text)> sink);

// The run mode of the HTTP layer, read from the environment variable named by kModeEnvVar at process start.
enum class Mode { Debug, Release, Test };
inline constexpr const char* kModeEnvVar = "SERVER_MODE";
// Unset or empty means Debug; "debug", "release", "test" select a mode; anything else fills `error`.
Mode ModeFromEnvironment(std::string* error);
const char* ModeName(Mode mode);

}  // namespace http
