/*
 * Matches parsed requests to handler chains and runs them, either in one go or split between an
 * I/O thread and a worker. Registering on a group puts a copy of the group's steps in front of the
 * handlers and stores the result in a table per method. Serving picks a chain from those tables,
 * or one of two fallback chains for a trailing-slash redirect and a 404, and the context then
 * steps through it. A step that wraps later ones postpones its closing work when the chain is
 * suspended. The tables have no lock, so registration has to end before serving starts.
 */
#include "platform/http/engine.h"

#include <cxxabi.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <typeinfo>
#include <unordered_map>

#include "platform/fs/write_all.h"
#include "platform/http/internal.h"
#include "platform/http/internal/static_tree.h"
#include "platform/http/internal/templates.h"
#include "platform/http/internal/trusted_proxies.h"
#include "platform/http/url.h"
#include "platform/log/stdout_writer.h"

namespace http {
namespace {

constexpr std::string_view kAnyMethods[] = {"GET",     "POST",   "PUT",     "PATCH", "HEAD",
                                            "OPTIONS", "DELETE", "CONNECT", "TRACE"};

struct Route {
    std::string pattern;
    HandlersChain chain;
    bool static_tree = false;  // a static tree or file
    std::vector<std::string> labels;
    // Computed once at registration, so choosing a chain costs no scan of its steps.
    std::size_t inline_steps = 0;  // the leading steps marked NonBlocking
};

// The mark is the wrapper's type itself: IsNonBlocking asks the Handler whether it holds this
// type. Copying a Handler keeps the mark, but wrapping a marked step in another lambda hides it.
struct NonBlockingStep {
    Handler step;
    void operator()(Context& c) const { step(c); }
};

// Counts up to the first unmarked step; marked steps behind it do not count, because the chain has
// to stop there anyway. With Logger, Recovery and an unmarked handler the result is 2.
std::size_t InlineSteps(const HandlersChain& chain) {
    std::size_t n = 0;
    while (n < chain.size() && IsNonBlocking(chain[n])) ++n;
    return n;
}

struct PrefixRoute {
    std::string prefix;  // without trailing '/'; "" for the root
    Route route;
};

struct MethodTable {
    std::string method;
    std::unordered_map<std::string, Route> exact;
    // The order matters: Match takes the first hit, so "/a/b" has to stand before "/a".
    std::vector<PrefixRoute> prefixes;  // longest first
};

// An exact path wins over a static tree. A prefix must be followed by '/', so "/static" matches
// "/static/a.css" but neither "/staticky" nor "/static" itself; the root prefix "" matches
// whatever begins with '/'. The size test comes first and keeps the index of the following
// character in range. The pointer refers into the table and holds only while no route is added.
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

// "YYYY/MM/DD - hh:mm:ss" in local time, cached per second: every request logs it.
std::string LogTime() {
    // One copy per thread, so request threads share neither the cached second nor the buffer and
    // need no lock.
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

// Picks the largest unit that leaves at least 1 before the decimal point: 999 gives "999ns", 1500
// gives "1.500µs" and 1234567 gives "1.235ms".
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
    out += logging::Printable(s, "\"");
    out.push_back('"');
}

// Names the exception being handled, so it has to be called from within a catch block; outside one
// there is no current type. If demangling fails, the mangled name is returned instead.
std::string ExceptionType() {
    std::type_info* t = abi::__cxa_current_exception_type();
    if (!t) return "unknown exception";
    int status = 0;
    char* name = abi::__cxa_demangle(t->name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : t->name();
    // __cxa_demangle allocates its result with malloc, so the caller frees it; freeing null after
    // a failure does nothing.
    std::free(name);
    return out;
}

}  // namespace

// Takes `location` by value and adds the request's query, so a redirect from "/a/?x=1" to "/a"
// keeps "?x=1".
std::string WithQuery(const Context& c, std::string location) {
    if (!c.RawQuery().empty()) {
        location.push_back('?');
        location.append(c.RawQuery());
    }
    return location;
}

// ---- Engine::Impl ------------------------------------------------------------------------------------------------

struct Engine::Impl {
    std::vector<MethodTable> methods;
    // Both fallback chains begin with the engine's own steps, so requests that match no route
    // still pass through engine middleware. StepsChanged rebuilds them together with their inline
    // counts.
    HandlersChain no_route_chain;
    HandlersChain redirect_chain;
    std::size_t no_route_inline = 0;
    std::size_t redirect_inline = 0;
    TrustedProxies trusted;
    PageTemplates templates;

    // Finds the table for a method or creates it. The reference is good only until the next call,
    // as a new method may make the vector move its elements. Method names are compared exactly, so
    // "get" and "GET" are different tables.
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
    // Chooses the chain for the request in `s`; returns how many of its leading steps may run inline.
    std::size_t Pick(Context::State& s) const;
};

// ---- RouterGroup -------------------------------------------------------------------------------------------------

void RouterGroup::AddStep(Handler h) {
    if (!h) throw std::logic_error("http: empty middleware step");
    steps_.push_back(std::move(h));
    // Only the engine's own group feeds the fallback chains; steps added to a sub-group do not run
    // for unmatched requests, even those below its prefix.
    if (engine_ == this) engine_->StepsChanged();
}

RouterGroup RouterGroup::MakeGroup(std::string_view relative_path, HandlersChain steps) const {
    for (const auto& h : steps)
        if (!h) throw std::logic_error("http: empty middleware step");
    // The sub-group receives copies of the steps and labels as they are now. A later Use or Label
    // on the parent does not reach it.
    return RouterGroup(engine_, AbsolutePath(relative_path), Combine(std::move(steps)), labels_);
}

RouterGroup& RouterGroup::Label(std::string label) {
    labels_.push_back(std::move(label));
    return *this;
}

std::string RouterGroup::AbsolutePath(std::string_view relative_path) const {
    return JoinPaths(base_path_, relative_path);
}

// Group steps first, then the given ones. The group's steps are copied because later routes need
// them too, which also means that a route already registered is not changed by a later Use.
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
    // Path and chain are fixed here; the group object itself is not needed again to serve the
    // route.
    engine_->AddRoute(method, AbsolutePath(relative_path), Combine(std::move(handlers)), /*static_tree=*/false,
                      labels_);
}

void RouterGroup::HandleAny(std::string_view relative_path, HandlersChain handlers) {
    // `handlers` is passed by value on each turn, so every method gets its own copy and nothing
    // may be moved out of it inside the loop.
    for (auto m : kAnyMethods) Handle(m, relative_path, handlers);
}

void RouterGroup::Static(std::string_view relative_path, std::string root, bool list_directories) {
    // Trailing slashes are cut because Match expects the '/' after the prefix: "/static/" becomes
    // "/static", and "/" becomes "", the root tree.
    std::string prefix = AbsolutePath(relative_path);
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    Handler h = NonBlocking(StaticTreeHandler(prefix, std::move(root), list_directories));
    // GET and HEAD need an entry each, since a HEAD request is not looked up in the GET table.
    engine_->AddPrefixRoute("GET", prefix, Combine({h}), labels_);
    engine_->AddPrefixRoute("HEAD", prefix, Combine({h}), labels_);
}

void RouterGroup::StaticFile(std::string_view relative_path, std::string file) {
    Handler h = NonBlocking([file = std::move(file)](Context& c) { c.File(file); });
    // An exact route, so only this one path answers; `static_tree` is set merely to flag it in
    // RouteTable.
    for (const char* method : {"GET", "HEAD"})
        engine_->AddRoute(method, AbsolutePath(relative_path), Combine({h}), /*static_tree=*/true, labels_);
}

// ---- Engine ------------------------------------------------------------------------------------------------------

Engine::Engine() : RouterGroup(this, "/", {}), impl_(std::make_unique<Impl>()) {
    std::string err =
        SetTrustedProxies({"127.0.0.0/8", "::1/128", "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "fc00::/7"});
    (void)err;
    // Fills the fallback chains even if Use is never called. It needs impl_, which the initializer
    // list has already created.
    StepsChanged();
}

// Defined here, where Impl is a complete type, because unique_ptr needs that to delete it.
Engine::~Engine() = default;

std::unique_ptr<Engine> Engine::Default() {
    auto e = std::make_unique<Engine>();
    // Logger comes first and so encloses Recovery: by the time it writes its line, an exception
    // has already been turned into a status.
    e->Use(Logger(), Recovery());
    return e;
}

// Rebuilds both chains from scratch rather than appending, as the redirect step has to stay behind
// the last engine step. The inline counts depend on the finished chains and come last.
void Engine::StepsChanged() {
    impl_->no_route_chain = steps_;
    impl_->redirect_chain = steps_;
    // Toggles the trailing slash: "/users/" goes to "/users", and "/users" to "/users/". Pick
    // selects this chain only if the toggled path has a route.
    impl_->redirect_chain.push_back(NonBlocking([](Context& c) {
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
        // 307 makes the client repeat the same method and body; after a 301 many clients would
        // turn a POST into a GET.
        c.Redirect(c.Method() == "GET" ? 301 : 307, WithQuery(c, std::move(location)));
    }));
    impl_->no_route_inline = InlineSteps(impl_->no_route_chain);
    impl_->redirect_inline = InlineSteps(impl_->redirect_chain);
}

void Engine::AddRoute(std::string_view method, std::string path, HandlersChain chain, bool static_tree,
                      std::vector<std::string> labels) {
    if (path.empty() || path[0] != '/') throw std::logic_error("http: path must begin with '/': " + path);
    MethodTable& t = impl_->Table(method);
    if (t.exact.count(path))
        throw std::logic_error("http: route registered twice: " + std::string(method) + " " + path);
    // Has to be counted before the chain is moved into the route on the next line.
    const std::size_t inline_steps = InlineSteps(chain);
    Route r{path, std::move(chain), static_tree, std::move(labels), inline_steps};
    // The route holds its own copy of the path as its pattern, so the key can take the original.
    t.exact.emplace(std::move(path), std::move(r));
}

void Engine::AddPrefixRoute(std::string_view method, std::string prefix, HandlersChain chain,
                            std::vector<std::string> labels) {
    if (!prefix.empty() && prefix[0] != '/') throw std::logic_error("http: path must begin with '/': " + prefix);
    MethodTable& t = impl_->Table(method);
    // Only prefixes are compared with each other. A tree and an exact route may share a path,
    // since Match looks up exact routes first.
    for (const auto& p : t.prefixes)
        if (p.prefix == prefix)
            throw std::logic_error("http: static tree registered twice: " + std::string(method) + " " + prefix);
    const std::size_t inline_steps = InlineSteps(chain);
    t.prefixes.push_back(
        PrefixRoute{prefix, Route{prefix + "/*filepath", std::move(chain), true, std::move(labels), inline_steps}});
    // Restores the longest-first order after each insertion, which Match relies on to find the
    // most specific tree.
    std::stable_sort(t.prefixes.begin(), t.prefixes.end(),
                     [](const PrefixRoute& a, const PrefixRoute& b) { return a.prefix.size() > b.prefix.size(); });
}

std::vector<std::string> Engine::Routes() const {
    std::vector<std::string> out;
    for (const auto& t : impl_->methods) {
        for (const auto& [path, r] : t.exact) out.push_back(t.method + " " + r.pattern);
        for (const auto& p : t.prefixes) out.push_back(t.method + " " + p.route.pattern);
    }
    // unordered_map yields its entries in no fixed order; sorting makes the listing repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<Engine::RouteInfo> Engine::RouteTable() const {
    std::vector<RouteInfo> out;
    for (const auto& t : impl_->methods) {
        for (const auto& [path, r] : t.exact) out.push_back({t.method, r.pattern, r.labels, r.static_tree});
        for (const auto& p : t.prefixes) out.push_back({t.method, p.route.pattern, p.route.labels, true});
    }
    std::sort(out.begin(), out.end(), [](const RouteInfo& a, const RouteInfo& b) {
        return a.path != b.path ? a.path < b.path : a.method < b.method;
    });
    return out;
}

namespace {

// The wrappers deferred by suspended steps, outermost first, around the rest of the chain.
void RunDeferred(Context& c, const std::vector<Context::Around>& deferred, std::size_t n) {
    if (n == 0) return c.Next();
    deferred[n - 1](c, [&c, &deferred, n] { RunDeferred(c, deferred, n - 1); });
}

// Writes the default 404 page after the chain has run, and only if middleware neither wrote an
// answer nor changed the status.
void FinishNoRoute(Context& c) {
    if (c.state().no_route && !c.Written() && c.ResponseStatus() == 404) c.String(404, "404 page not found");
}

}  // namespace

// Looks only at the table of the request's own method, so a path registered just for POST gives a
// GET request 404, not 405.
std::size_t Engine::Impl::Pick(Context::State& s) const {
    if (const MethodTable* t = Find(s.method)) {
        if (const Route* r = Match(*t, s.path)) {
            s.full_path = r->pattern;
            s.chain = &r->chain;
            return r->inline_steps;
        }
        // "/" is left out, as removing its slash would leave an empty path. A tree's bare prefix
        // also ends up here: "/static" matches nothing, but "/static/" does, so the client is
        // redirected into the tree.
        if (s.path.size() > 1) {
            std::string other = s.path.back() == '/' ? s.path.substr(0, s.path.size() - 1) : s.path + "/";
            if (Match(*t, other)) {
                s.chain = &redirect_chain;
                return redirect_inline;
            }
        }
    }
    // The status is set before the chain runs, so engine steps already see 404; `no_route` lets
    // FinishNoRoute tell this case from a handler that answers 404 itself.
    s.status = 404;
    s.no_route = true;
    s.chain = &no_route_chain;
    return no_route_inline;
}

void Engine::Serve(Context& c) const {
    Context::State& s = c.state();
    s.engine = this;
    // The inline count is ignored, because the whole chain runs on the calling thread.
    impl_->Pick(s);
    c.Next();
    FinishNoRoute(c);
}

bool Engine::ServeInline(Context& c) const {
    Context::State& s = c.state();
    s.engine = this;
    // Sets how far Next may go on this thread. A request without a route can finish here if all
    // engine steps are marked.
    s.inline_limit = impl_->Pick(s);
    c.Next();
    // Leaves the state as it is for ServeRest, and skips the 404 page because the chain has not
    // finished.
    if (s.suspended) return false;
    s.inline_limit = Context::State::kNoLimit;
    FinishNoRoute(c);
    return true;
}

void Engine::ServeRest(Context& c) const {
    Context::State& s = c.state();
    // Both marks of the suspension have to go before the chain resumes. With `suspended` still
    // set, a marked step in the rest of the chain would defer its closing work once more instead
    // of doing it.
    s.inline_limit = Context::State::kNoLimit;
    s.suspended = false;
    // Moved into a local so that the wrappers stay alive and unchanged while they run, whatever
    // happens to the request's own list.
    const std::vector<Context::Around> deferred = std::move(s.deferred);
    s.deferred.clear();
    RunDeferred(c, deferred, deferred.size());
    FinishNoRoute(c);
}

std::string Engine::SetTrustedProxies(const std::vector<std::string>& cidrs) { return impl_->trusted.Set(cidrs); }

bool Engine::IsTrustedProxy(std::string_view ip) const { return impl_->trusted.Contains(ip); }

std::string Engine::LoadHTMLGlob(const std::string& pattern) { return impl_->templates.Load(pattern); }

std::string Engine::RenderHTML(std::string_view name, const nlohmann::json& data) const {
    return impl_->templates.Render(name, data);
}

// Returns the first match, ignoring case. An absent header and an empty one both give "".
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
    // A target that cannot be parsed is answered at once, without routing, so no middleware sees
    // it.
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
    // An empty TMPDIR counts as unset.
    s.temp_dir = tmp && *tmp ? tmp : "/tmp";
    Serve(c);
    out.status = s.status;
    out.headers = s.resp_headers;
    out.body = c.ResponseBody();
    // The default type is added only if there is a body and the handler set no type.
    if (!out.body.empty() && out.Header("Content-Type").empty())
        out.headers.Add("Content-Type", "text/plain; charset=utf-8");
    // Cleared last, so that a HEAD answer keeps the Content-Type chosen from the body it would
    // have had.
    if (s.method == "HEAD") out.body.clear();
    return out;
}

// ---- built-in steps ----------------------------------------------------------------------------------------------

Handler Logger() {
    return Logger([](std::string_view line) { logging::Stdout(line); });
}

Handler NonBlocking(Handler step) { return NonBlockingStep{std::move(step)}; }

bool IsNonBlocking(const Handler& step) { return step.target<NonBlockingStep>() != nullptr; }

namespace {

// `text` right-aligned (`right`) or left-aligned in `width` bytes, as printf's %Ns and %-Ns pad.
void AppendPadded(std::string& out, std::string_view text, std::size_t width, bool right) {
    // The comparison comes first because the sizes are unsigned: a text longer than `width` would
    // otherwise give a huge pad. Such a text is kept whole and merely shifts the columns after it.
    const std::size_t pad = text.size() < width ? width - text.size() : 0;
    if (right) out.append(pad, ' ');
    out += text;
    if (!right) out.append(pad, ' ');
}

// Assembled piece by piece: one line per request, and no field (a long IPv6 client address) may cut the others.
void LogLine(Context& c, std::chrono::steady_clock::time_point start,
             const std::function<void(std::string_view)>& sink) {
    // Taken first, so that building the line does not count towards the latency.
    auto latency = std::chrono::steady_clock::now() - start;
    std::string line;
    line.reserve(128 + c.Path().size());
    line += "[HTTP] ";
    line += LogTime();
    line += " | ";
    char status[16];
    const auto end = std::to_chars(status, status + sizeof status, c.ResponseStatus()).ptr;
    AppendPadded(line, std::string_view(status, static_cast<std::size_t>(end - status)), 3, true);
    line += " | ";
    AppendPadded(line, FormatLatency(latency), 13, true);
    line += " | ";
    AppendPadded(line, c.ClientIP(), 15, true);
    line += " | ";
    AppendPadded(line, c.Method(), 7, false);
    line += ' ';
    AppendQuoted(line, c.Path());
    line.push_back('\n');
    // The request's errors follow the newline but go out in the same sink call, so they stay with
    // their request.
    if (!c.Errors().empty()) line += c.ErrorsText();
    sink(line);
}

}  // namespace

Handler Logger(std::function<void(std::string_view)> sink) {
    return NonBlocking([sink = std::move(sink)](Context& c) {
        const auto start = std::chrono::steady_clock::now();
        c.Next();
        // If the chain was suspended, Next has returned early and the status is not final, so the
        // line is left to the deferred wrapper. `start` is captured by value because this frame
        // ends before the wrapper runs; `sink` belongs to the step stored in the chain and can be
        // referred to. The latency therefore includes the wait for a worker.
        if (!c.Suspended()) return LogLine(c, start, sink);
        c.Defer([&sink, start](Context& c, const std::function<void()>& rest) {
            rest();
            LogLine(c, start, sink);
        });
    });
}

Handler Recovery() {
    // Writes straight to descriptor 2, standard error; the result is dropped because there is
    // nowhere left to report a failure.
    return Recovery([](std::string_view text) { (void)fswrite::WriteAll(2, text); });
}

namespace {

// Both callers are inside a catch block, and it has to stay so: ExceptionType and the bare `throw`
// below work on the exception currently being handled.
void Recover(Context& c, const std::function<void(std::string_view)>& sink) {
    {
        std::string type = ExceptionType();
        std::string what;
        try {
            // Rethrows to get at the object, which catch (...) does not give by name. For a type
            // not derived from std::exception `what` stays empty and only the type is logged.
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
            // Drops a half-built body and an opened file, so the 500 does not carry parts of the
            // failed answer. Once something is written the status can no longer change, and the
            // other branch just stops the chain.
            c.state().resp_body.clear();
            c.state().CloseFile();
            c.AbortWithStatus(500);
        } else {
            c.Abort();
        }
    }
}

}  // namespace

Handler Recovery(std::function<void(std::string_view)> sink) {
    return NonBlocking([sink = std::move(sink)](Context& c) {
        try {
            c.Next();
        } catch (...) {
            return Recover(c, sink);
        }
        if (!c.Suspended()) return;
        // A suspended chain continues later, from ServeRest, when the try block above has long
        // been left. The wrapper sets up a second one around the remaining steps.
        c.Defer([&sink](Context& c, const std::function<void()>& rest) {
            try {
                rest();
            } catch (...) {
                Recover(c, sink);
            }
        });
    });
}

// Values are compared exactly, so "Release" is an error. An unknown value still returns Debug;
// only the text in `error` tells it from a real "debug", and `error` is left untouched on success
// and may be null.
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
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "debug";
}

}  // namespace http
