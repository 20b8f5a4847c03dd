/*
 * Exercises the HTTP engine in memory: a test wires routes and steps on an Engine, sends a request
 * through it and compares the answer it gets back. Most requests go through Do, which calls
 * Perform; the split tests call ServeInline and ServeRest on a hand-built Context instead.
 * Handlers often append to strings or vectors owned by the test, so the order of the log entries
 * shows the path control took. Such logs carry over from one request to the next unless the test
 * clears them. Tests that need files build them in a TempTree, which deletes them when it goes out
 * of scope.
 */
#include "platform/http/engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/http/files.h"
#include "platform/http/internal.h"

namespace {

namespace fs = std::filesystem;
using http::Context;
using http::Engine;
using http::LocalRequest;
using http::LocalResponse;

// Owns a fresh directory for one test and removes it with everything in it on destruction.
class TempTree {
public:
    TempTree() {
        // mkdtemp replaces the trailing X characters in place, so the template has to be a
        // writable array and not a pointer to a literal.
        char t[] = "/tmp/http-engine-test-XXXXXX";
        root_ = ::mkdtemp(t);
    }
    // remove_all deletes symbolic links themselves and does not follow them, so the link in
    // StaticTree that points back at this directory causes no loop.
    ~TempTree() { fs::remove_all(root_); }
    const fs::path& root() const { return root_; }
    void Write(const std::string& rel, const std::string& content) const {
        // Parent directories are made on demand, so "root/sub/b.txt" needs no setup, and existing
        // ones are accepted.
        fs::create_directories((root_ / rel).parent_path());
        // The stream is a temporary that closes at the end of the statement, so the content can be
        // read as soon as Write returns. Binary mode keeps the bytes unchanged.
        std::ofstream(root_ / rel, std::ios::binary) << content;
    }

private:
    fs::path root_;
};

// Sends one request through Perform. The client address stays at the LocalRequest default; tests
// that depend on another address fill in a LocalRequest themselves.
LocalResponse Do(const Engine& e, std::string method, std::string target, http::Values headers = {},
                 std::string body = {}) {
    LocalRequest r;
    r.method = std::move(method);
    r.target = std::move(target);
    r.headers = std::move(headers);
    r.body = std::move(body);
    return e.Perform(r);
}

http::Handler Text(std::string s) {
    // The text is captured by value because the handler is called long after Text has returned.
    return [s](Context& c) { c.String(200, s); };
}

TEST(Router, MatchingTable) {
    TempTree tree;
    tree.Write("static/x.txt", "file x");
    Engine e;
    e.GET("/", Text("get root"));
    e.POST("/", Text("post root"));
    auto base = e.Group("/base");
    // The group joins its prefix and the path with one slash even though "login" has none, giving
    // "/base/login".
    base.POST("login", Text("login"));
    e.GET("/a/b/", Text("ab slash"));
    // Any registers the route under nine methods, as the Routes() list below shows, and the
    // handler echoes the one it was called with.
    e.Any("/any", [](Context& c) { c.String(200, std::string(c.Method())); });
    e.Static("/files", (tree.root() / "static").string());

    // Paths match case-sensitively. When only the trailing slash differs, the answer is a redirect
    // that keeps the query: 301 for GET, but 307 for POST, which obliges the client to repeat the
    // method and body. The redirect needs a route for the same method, so PUT "/a/b" is a plain
    // 404 although GET "/a/b/" exists.
    struct Case {
        const char* method;
        const char* target;
        int status;
        const char* body;      // nullptr: not checked
        const char* location;  // nullptr: no Location expected
    } cases[] = {
        {"GET", "/", 200, "get root", nullptr},
        {"POST", "/", 200, "post root", nullptr},
        {"POST", "/base/login", 200, "login", nullptr},
        {"GET", "/base/login", 404, "404 page not found", nullptr},
        {"DELETE", "/base/login", 404, "404 page not found", nullptr},
        {"POST", "/Base/Login", 404, "404 page not found", nullptr},
        {"POST", "/base/login/", 307, "", "/base/login"},
        {"POST", "/base/login/?q=1", 307, "", "/base/login?q=1"},
        {"GET", "/a/b/", 200, "ab slash", nullptr},
        {"GET", "/a/b", 301, "", "/a/b/"},
        {"PUT", "/a/b", 404, nullptr, nullptr},
        {"GET", "/base//login", 404, nullptr, nullptr},
        {"PATCH", "/any", 200, "PATCH", nullptr},
        {"GET", "/files/x.txt", 200, "file x", nullptr},
        {"HEAD", "/files/x.txt", 200, "", nullptr},
        {"POST", "/files/x.txt", 404, nullptr, nullptr},
        {"GET", "/files", 301, "", "/files/"},
        {"GET", "/files/missing", 404, nullptr, nullptr},
        {"GET", "/nothing", 404, "404 page not found", nullptr},
    };
    for (const auto& c : cases) {
        LocalResponse r = Do(e, c.method, c.target);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
        if (c.body) EXPECT_EQ(r.body, c.body) << c.method << " " << c.target;
        // An absent header reads as an empty string, so rows with a null location also prove that
        // no redirect was sent.
        EXPECT_EQ(r.Header("Location"), c.location ? c.location : "") << c.method << " " << c.target;
    }
    EXPECT_EQ(Do(e, "GET", "/nothing").Header("Content-Type"), "text/plain; charset=utf-8");
    // Routes() sorts by the whole "METHOD path" text. A static tree contributes a GET and a HEAD
    // entry with a wildcard, and the slash redirects do not appear as routes.
    EXPECT_EQ(e.Routes(), (std::vector<std::string>{"CONNECT /any", "DELETE /any", "GET /", "GET /a/b/", "GET /any",
                                                    "GET /files/*filepath", "HEAD /any", "HEAD /files/*filepath",
                                                    "OPTIONS /any", "PATCH /any", "POST /", "POST /any",
                                                    "POST /base/login", "PUT /any", "TRACE /any"}));
}

TEST(Router, LabelsFollowGroupsIntoTheRouteTable) {
    Engine e;
    e.GET("/open", Text("o"));
    auto priv = e.Group("/p");
    priv.Label("private");
    // The nested group takes over the label its parent already has, so "/p/a/x" carries "private"
    // first and its own "audited" after it.
    auto audited = priv.Group("/a");
    audited.Label("audited");
    audited.POST("/x", Text("x"));
    priv.GET("/y", Text("y"));
    priv.Label("late");  // a label added afterwards reaches later routes only
    priv.GET("/z", Text("z"));
    e.Static("/files", "/tmp");

    std::vector<std::string> got;
    // Each entry is flattened to "METHOD path [static] labels" for one comparison. RouteTable
    // orders by path before method, unlike Routes(), so "POST /p/a/x" comes before "GET /p/y".
    for (const auto& r : e.RouteTable()) {
        std::string line = r.method + " " + r.path + (r.static_tree ? " static" : "");
        for (const auto& l : r.labels) line += " " + l;
        got.push_back(line);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"GET /files/*filepath static", "HEAD /files/*filepath static",
                                             "GET /open", "POST /p/a/x private audited", "GET /p/y private",
                                             "GET /p/z private late"}));
}

// Registration errors surface as std::logic_error while the routes are being wired, before a
// request is served.
TEST(Router, WiringMistakesThrow) {
    Engine e;
    e.GET("/x", Text("x"));
    // The same method and path may be registered only once; the second handler does not replace
    // the first.
    EXPECT_THROW(e.GET("/x", Text("again")), std::logic_error);
    auto g = e.Group("/g");
    EXPECT_THROW(g.GET("", http::Handler{}), std::logic_error);
    e.Static("/s", "/tmp");
    // A trailing slash does not make a different mount point, so "/s/" collides with "/s" even
    // though the directories differ.
    EXPECT_THROW(e.Static("/s/", "/var"), std::logic_error);
}

TEST(Chain, OnionOrderAbortAndRegistrationTime) {
    std::vector<std::string> log;
    std::mutex mu;
    // Builds a step that logs before and after Next, so nested steps show up as matching "in" and
    // "out" pairs. The name is copied into the step, while the log is shared by reference.
    auto step = [&](std::string name) {
        return [&, name](Context& c) {
            log.push_back(name + " in");
            c.Next();
            log.push_back(name + " out");
        };
    };
    Engine e;
    e.Use(step("engine"));
    e.GET("/before", Text("b"));                         // registered before the next step: does not run it
    e.Use([&](Context&) { log.push_back("passive"); });  // neither Next nor Abort: the chain goes on
    auto g = e.Group("/g", step("group"));
    g.GET("/h", [&](Context& c) {
        log.push_back("handler");
        c.String(200, "h");
    });
    // The guard answers and aborts without calling Next, so the route's own handler must not run.
    // Steps outside it still finish, which is why "engine out" follows "guard" in the log.
    auto guarded = e.Group("/guard", [&](Context& c) {
        log.push_back("guard");
        c.String(200, "refused");
        c.Abort();
    });
    guarded.GET("/h", [&](Context& c) {
        log.push_back("must not run");
        c.String(200, "ran");
    });

    EXPECT_EQ(Do(e, "GET", "/g/h").body, "h");
    EXPECT_EQ(log,
              (std::vector<std::string>{"engine in", "passive", "group in", "handler", "group out", "engine out"}));
    // The log is shared by all requests in this test and has to be emptied before each new one.
    log.clear();
    EXPECT_EQ(Do(e, "GET", "/guard/h").body, "refused");
    EXPECT_EQ(log, (std::vector<std::string>{"engine in", "passive", "guard", "engine out"}));
    log.clear();
    Do(e, "GET", "/before");
    // "passive" is missing because a route takes the engine's steps as they stand when it is
    // registered.
    EXPECT_EQ(log, (std::vector<std::string>{"engine in", "engine out"}));
    log.clear();
    // The 404 answer passes the engine's steps, including those added last.
    EXPECT_EQ(Do(e, "GET", "/unknown").status, 404);
    EXPECT_EQ(log, (std::vector<std::string>{"engine in", "passive", "engine out"}));
}

// The server's two halves of a chain: the leading NonBlocking steps on the I/O thread (ServeInline), the rest on
// a worker (ServeRest). Wrapping steps that found the chain suspended finish around the rest, in their order.
struct SplitRun {
    bool finished_inline = false;
    std::vector<std::string> after_inline;  // the log when ServeInline returned
    std::vector<std::string> log;           // the whole log
    int status = 0;
    std::string body;
};

// Plays the server's part for one GET: it runs the inline half and then, only if that did not
// finish the chain, the rest on the same Context. Perform cannot be used here because it runs the
// chain unsplit.
SplitRun RunSplit(const Engine& e, std::vector<std::string>& log, const std::string& target) {
    Context c;
    c.state().method = "GET";
    EXPECT_TRUE(http::SetTarget(c.state(), target));
    c.state().remote_ip = "127.0.0.1";
    SplitRun run;
    run.finished_inline = e.ServeInline(c);
    // The copy must be taken before ServeRest, which goes on appending to the same log.
    run.after_inline = log;
    if (!run.finished_inline) e.ServeRest(c);
    run.log = log;
    run.status = c.ResponseStatus();
    run.body = c.ResponseBody();
    return run;
}

TEST(Chain, SplitsBeforeTheFirstStepThatMayBlock) {
    std::vector<std::string> log;
    std::vector<std::string> lines;  // the request logger's
    std::string recovered;
    int offloads = 0;
    // A marked step only records its name and returns, so the chain carries on by itself.
    auto mark = [&](std::string name) { return [&, name](Context&) { log.push_back(name); }; };
    Engine e;
    // Logger and Recovery come first and so wrap every route below. They do not force a split,
    // since the steps after them still run inside ServeInline.
    e.Use(http::Logger([&](std::string_view l) { lines.emplace_back(l); }),
          http::Recovery([&](std::string_view t) { recovered += t; }));
    e.Use(http::NonBlocking([&](Context& c) {  // wraps the rest, as the language step does
        log.push_back("outer in");
        c.Next();
        // Next also returns when the chain stops before a blocking step. Suspended tells the two
        // cases apart, so a step does not take a half-run chain for a finished one.
        log.push_back(c.Suspended() ? "outer suspended" : "outer out");
    }));
    // Only the leading run of NonBlocking steps stays inline. "after" is marked too, but it
    // follows the unmarked "database" step and therefore runs on the worker, which keeps the order
    // intact.
    e.GET("/read", http::NonBlocking(mark("token")), mark("database"), http::NonBlocking(mark("after")),
          [&](Context& c) { c.String(201, "row"); });
    // Abort in a marked step completes the chain inline, so a refused request never needs the
    // worker and "database" is not reached.
    e.GET("/refused", http::NonBlocking([&](Context& c) {
              log.push_back("token refused");
              c.String(401, "no");
              c.Abort();
          }),
          mark("database"));
    e.GET("/memory", http::NonBlocking([&](Context& c) { c.String(200, "from memory"); }));
    e.GET("/unmarked", mark("first"), http::NonBlocking(mark("second")), Text("u"));
    // The exception is thrown in the worker half, after Recovery was already suspended inline. The
    // expected 500 shows that its protection covers both halves.
    e.GET("/boom", http::NonBlocking(mark("token")), [&](Context&) -> void { throw std::runtime_error("gone"); });
    // A marked step that finds it must block: it gives way at once and runs again, whole, on the worker.
    e.GET("/renew", http::NonBlocking([&](Context& c) {
              // During ServeInline, Offload returns true and the step must leave at once without
              // logging or answering. In ServeRest the step runs again from its start, Offload
              // returns false and "renewed" is logged.
              if (c.Offload()) {
                  ++offloads;
                  return;
              }
              log.push_back("renewed");
          }),
          Text("r"));

    // after_inline must be a prefix of log, and both are equal when ServeInline finished the
    // chain. For "/read" the inline half ends at "outer suspended", and the worker then adds
    // "database" and "after". "outer in" is not repeated, because wrapping steps are not started
    // again.
    const struct {
        const char* target;
        bool finished_inline;
        std::vector<std::string> after_inline;
        std::vector<std::string> log;
        int status;
        const char* body;
    } cases[] = {
        {"/read", false, {"outer in", "token", "outer suspended"},
         {"outer in", "token", "outer suspended", "database", "after"}, 201, "row"},
        {"/refused", true, {"outer in", "token refused", "outer out"}, {"outer in", "token refused", "outer out"}, 401,
         "no"},
        {"/memory", true, {"outer in", "outer out"}, {"outer in", "outer out"}, 200, "from memory"},
        {"/unmarked", false, {"outer in", "outer suspended"}, {"outer in", "outer suspended", "first", "second"}, 200,
         "u"},
        {"/nowhere", true, {"outer in", "outer out"}, {"outer in", "outer out"}, 404, "404 page not found"},
        {"/boom", false, {"outer in", "token", "outer suspended"}, {"outer in", "token", "outer suspended"}, 500, ""},
        {"/renew", false, {"outer in", "outer suspended"}, {"outer in", "outer suspended", "renewed"}, 200, "r"},
    };
    // The log and the request lines start empty for each case, while recovered and offloads keep
    // adding up and are checked after the loop.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.target);
        log.clear();
        lines.clear();
        SplitRun run = RunSplit(e, log, tc.target);
        EXPECT_EQ(run.finished_inline, tc.finished_inline);
        EXPECT_EQ(run.after_inline, tc.after_inline);
        EXPECT_EQ(run.log, tc.log);
        EXPECT_EQ(run.status, tc.status);
        EXPECT_EQ(run.body, tc.body);
        // One request line, written once the whole chain has run, with the final status.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("| " + std::to_string(tc.status) + " |"), std::string::npos) << lines[0];
    }
    // Of all the cases only "/renew" calls Offload, and it counts just the inline attempt; the
    // second run on the worker got false.
    EXPECT_EQ(offloads, 1);
    EXPECT_NE(recovered.find("std::runtime_error: gone"), std::string::npos) << recovered;

    // Off the I/O thread (Serve, tests, tools) nothing is split and Offload declines.
    log.clear();
    // Through Perform the outer step sees a finished chain, so it logs "outer out" last and not
    // "outer suspended" in the middle.
    EXPECT_EQ(Do(e, "GET", "/read").body, "row");
    EXPECT_EQ(log, (std::vector<std::string>{"outer in", "token", "database", "after", "outer out"}));
    EXPECT_EQ(Do(e, "GET", "/renew").body, "r");
    // The count is still 1 because Offload returned false here and the step did its work on the
    // first run.
    EXPECT_EQ(offloads, 1);
}

// Values set by an earlier step reach the handler with their type. Get returns a null pointer both
// for a wrong type and for a missing name, so callers must test it before dereferencing.
TEST(Chain, ValuesAndErrors) {
    Engine e;
    e.Use([](Context& c) {
        c.Set("user", std::string("ann"));
        c.Set("id", 42);
        c.Next();
    });
    e.GET("/", [](Context& c) {
        // A failed ASSERT leaves only this handler and not the test; the body check at the end
        // would then fail as well.
        ASSERT_NE(c.Get<std::string>("user"), nullptr);
        EXPECT_EQ(*c.Get<std::string>("user"), "ann");
        EXPECT_EQ(c.Get<std::string>("id"), nullptr);  // wrong type
        EXPECT_EQ(*c.Get<int>("id"), 42);
        EXPECT_FALSE(c.Has("none"));
        c.AddError("first");
        c.AddError("second");
        c.String(200, c.ErrorsText());
    });
    // Errors are numbered from 1 in the order they were added, and each ends with a line break,
    // the last one included.
    EXPECT_EQ(Do(e, "GET", "/").body, "Error #01: first\nError #02: second\n");
}

// Recovery turns an exception into an empty 500 unless an answer was already written. The log text
// grows over the requests, so each check searches it for its own message.
TEST(Recovery, AnswersEmpty500AndKeepsWrittenAnswers) {
    std::string logged;
    std::mutex mu;
    auto e = std::make_unique<Engine>();
    e->Use(http::Recovery([&](std::string_view t) {
        std::lock_guard l(mu);
        logged += t;
    }));
    e->GET("/boom", [](Context& c) {
        // Setting a header does not count as writing an answer, so the exception still leads to a
        // 500.
        c.SetHeader("X-Kept", "1");
        throw std::runtime_error("database gone");
    });
    // A thrown value need not derive from std::exception; with no message to print, the log is
    // checked for the type name.
    e->GET("/int", [](Context&) { throw 7; });
    e->GET("/late", [](Context& c) {
        // The answer exists before the throw, so status 200 and the body "done" survive.
        c.String(200, "done");
        throw std::logic_error("after the answer");
    });
    // No templates are loaded, so rendering fails. The failure ends as a 500, and the log names
    // the template.
    e->GET("/html", [](Context& c) { c.HTML(200, "nope.tmpl", nlohmann::json::object()); });

    LocalResponse r = Do(*e, "GET", "/boom");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "");
    EXPECT_NE(logged.find("std::runtime_error: database gone"), std::string::npos) << logged;
    EXPECT_NE(logged.find("GET \"/boom\""), std::string::npos) << logged;

    EXPECT_EQ(Do(*e, "GET", "/int").status, 500);
    EXPECT_NE(logged.find("int"), std::string::npos);
    r = Do(*e, "GET", "/late");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "done");
    EXPECT_EQ(Do(*e, "GET", "/html").status, 500);
    EXPECT_NE(logged.find("nope.tmpl"), std::string::npos);
}

TEST(Logger, OneLinePerRequestWithEscapedPath) {
    std::vector<std::string> lines;
    Engine e;
    e.Use(http::Logger([&](std::string_view l) { lines.emplace_back(l); }));
    e.POST("/x", [](Context& c) { c.String(201, "made"); });
    Do(e, "POST", "/x");
    // The path decodes to a line break and a quote, which would split or forge a log line if
    // written raw. They appear as \x0a and \" instead, and the only line break left is the one
    // that ends the entry. The route does not exist, yet the request is logged, since the engine's
    // steps also run for a 404.
    Do(e, "GET", "/evil%0a%22line");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("| 201 |"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("127.0.0.1"), std::string::npos) << lines[0];
    // The method is padded to a fixed width so that the quoted paths line up: "POST" is followed
    // by four spaces.
    EXPECT_NE(lines[0].find("POST    \"/x\""), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].back(), '\n');
    EXPECT_NE(lines[1].find("| 404 |"), std::string::npos);
    EXPECT_NE(lines[1].find("\"/evil\\x0a\\\"line\""), std::string::npos) << lines[1];
    EXPECT_EQ(std::count(lines[1].begin(), lines[1].end(), '\n'), 1);

    // A long client address widens its column; nothing after it is cut.
    LocalRequest r;
    r.method = "POST";
    r.target = "/x";
    r.remote_ip = "2001:db8:85a3:1234:5678:8a2e:370:7334";
    e.Perform(r);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find("| 2001:db8:85a3:1234:5678:8a2e:370:7334 | POST    \"/x\"\n"), std::string::npos)
        << lines[2];
    EXPECT_EQ(lines[2].find("[HTTP] "), 0u);
    EXPECT_NE(lines[2].find(" | 201 | "), std::string::npos) << lines[2];
}

TEST(Binding, QueryFormAndJson) {
    Engine e;
    e.GET("/q", [](Context& c) {
        std::string out;
        // Query values keep their order and their duplicates, so "a" appears twice with "b"
        // between. "+" decodes to a space and percent sequences to raw UTF-8 bytes.
        for (const auto& [k, v] : c.QueryValues()) out += k + "=" + v + ";";
        // GetQuery tells a parameter that is present but empty from one that is absent;
        // DefaultQuery supplies its fallback for the absent one.
        out += "|" + c.DefaultQuery("missing", "dflt") + "|" + (c.GetQuery("empty") ? "has-empty" : "no-empty");
        c.String(200, out);
    });
    e.POST("/form", [](Context& c) {
        // Form fields come from the body and Query still reads the URL, so both can be used in one
        // handler. FormError stays empty when the body parsed, hence the trailing bar in the
        // expected text.
        std::string out = c.PostForm("name") + "|" + std::to_string(c.PostFormArray("tag").size()) + "|" +
                          c.Query("q") + "|" + c.FormError();
        c.String(200, out);
    });
    e.POST("/json", [](Context& c) {
        nlohmann::json j;
        // BindJSON returns an error text and no exception, with an empty string meaning success. A
        // body of white space alone is reported as "EOF", which separates "nothing sent" from
        // malformed JSON.
        std::string err = c.BindJSON(j);
        c.String(200, err.empty() ? j.dump() : "ERR:" + err);
    });
    EXPECT_EQ(Do(e, "GET", "/q?a=1&b=x+y&a=%E4%BD%A0&empty=").body, "a=1;b=x y;a=\xE4\xBD\xA0;empty=;|dflt|has-empty");
    EXPECT_EQ(Do(e, "POST", "/form?q=query", {{{"Content-Type", "application/x-www-form-urlencoded"}}},
                 "name=J%C3%B6rg+B&tag=a&tag=b")
                  .body,
              "J\xC3\xB6rg B|2|query|");
    EXPECT_EQ(Do(e, "POST", "/json", {}, "{\"a\":[1,2]}").body, "{\"a\":[1,2]}");
    EXPECT_EQ(Do(e, "POST", "/json", {}, "  \n").body, "ERR:EOF");
    EXPECT_NE(Do(e, "POST", "/json", {}, "{\"a\":").body.find("ERR:"), std::string::npos);
}

TEST(Binding, MultipartFilesAreTemporary) {
    Engine e;
    std::string seen_path;
    e.POST("/up", [&](Context& c) {
        // GetFormFile returns null when there is no such file or the form could not be parsed;
        // FormError then holds the reason.
        const http::FormFile* f = c.GetFormFile("doc");
        if (!f) return c.String(200, "no file: " + c.FormError());
        // The path is kept outside the handler so that the test can check the file after the
        // request. The content has to be read here, because the file is gone once Perform returns.
        seen_path = f->path;
        std::ifstream in(f->path, std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        c.String(200, c.PostForm("title") + "|" + f->filename + "|" + f->content_type + "|" + std::to_string(f->size) +
                          "|" + content);
    });
    std::string body =
        "--bnd\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nReport\r\n"
        "--bnd\r\nContent-Disposition: form-data; name=\"doc\"; filename=\"r.csv\"\r\nContent-Type: text/csv\r\n\r\n"
        "a,b\r\n1,2\r\n--bnd--\r\n";
    LocalResponse r = Do(e, "POST", "/up", {{{"Content-Type", "multipart/form-data; boundary=bnd"}}}, body);
    // The size is 8: "a,b" and "1,2" with the two-byte line break between them. The line break
    // before the closing boundary belongs to the delimiter, not to the file.
    EXPECT_EQ(r.body, "Report|r.csv|text/csv|8|a,b\r\n1,2");
    ASSERT_FALSE(seen_path.empty());
    EXPECT_FALSE(fs::exists(seen_path)) << "uploaded file must be removed after the request";

    // The same body without a boundary parameter cannot be split into parts, so the handler takes
    // its "no file" branch and the error mentions the boundary.
    r = Do(e, "POST", "/up", {{{"Content-Type", "multipart/form-data"}}}, body);
    EXPECT_NE(r.body.find("boundary"), std::string::npos) << r.body;
}

TEST(ClientIP, ForwardingHeadersOnlyFromTrustedPeers) {
    Engine e;
    e.GET("/ip", [](Context& c) { c.String(200, c.ClientIP() + "|" + c.RemoteIP()); });
    auto ip = [&](std::string remote, http::Values headers) {
        LocalRequest r;
        r.target = "/ip";
        r.remote_ip = std::move(remote);
        r.headers = std::move(headers);
        return e.Perform(r).body;
    };
    EXPECT_EQ(ip("10.1.2.3", {{{"X-Forwarded-For", "203.0.113.9, 10.0.0.2"}}}), "203.0.113.9|10.1.2.3");
    EXPECT_EQ(ip("10.1.2.3", {{{"X-Forwarded-For", "198.51.100.7, 203.0.113.9, 10.0.0.2"}}}), "203.0.113.9|10.1.2.3");
    EXPECT_EQ(ip("10.1.2.3", {{{"X-Real-IP", "203.0.113.5"}}}), "203.0.113.5|10.1.2.3");
    // This peer is not trusted, so its header is ignored and the connection address is used.
    EXPECT_EQ(ip("198.51.100.1", {{{"X-Forwarded-For", "1.2.3.4"}}}), "198.51.100.1|198.51.100.1");
    // An IPv4-mapped IPv6 peer is judged by its IPv4 address, here in a trusted private range,
    // while RemoteIP still returns the mapped spelling.
    EXPECT_EQ(ip("::ffff:192.168.1.1", {{{"X-Forwarded-For", "1.2.3.4"}}}), "1.2.3.4|::ffff:192.168.1.1");
    EXPECT_EQ(e.SetTrustedProxies({"203.0.113.0/24", "bogus/99"}), "bogus/99");
    EXPECT_EQ(e.SetTrustedProxies({}), "");
    EXPECT_EQ(ip("10.1.2.3", {{{"X-Forwarded-For", "1.2.3.4"}}}), "10.1.2.3|10.1.2.3");
}

// Serves one directory through two engines, with listings on under "/list" and off under "/files".
// A file beside the root and links leading out of it and back let the tests check where the tree
// ends.
class StaticTree : public ::testing::Test {
protected:
    void SetUp() override {
        tree_.Write("outside-secret.txt", "secret");
        tree_.Write("root/a.txt", "A");
        tree_.Write("root/sub/b.txt", "B");
        tree_.Write("root/sub/<odd> name.txt", "odd");
        tree_.Write("root/withindex/index.html", "<html>index</html>");
        root_ = (tree_.root() / "root").string();
        fs::create_symlink(tree_.root() / "outside-secret.txt", root_ + "/leak.txt");
        // This link points at the parent of the served root, so a path through it leaves the tree
        // and may enter it again through "root".
        fs::create_symlink(tree_.root(), root_ + "/up");
        fs::create_symlink(root_ + "/a.txt", root_ + "/abs-inside.txt");
        fs::create_symlink("sub/b.txt", root_ + "/rel-inside.txt");
        listing_.Static("/list", root_, true);
        plain_.Static("/files", root_, false);
    }
    // Declared first and so destroyed last: the directory outlives the engines that serve it.
    TempTree tree_;
    std::string root_;
    Engine listing_, plain_;
};

TEST_F(StaticTree, TraversalIsImpossible) {
    const char* escapes[] = {
        "/files/../outside-secret.txt",
        "/files/%2e%2e/outside-secret.txt",
        "/files/sub/..%2f..%2foutside-secret.txt",
        "/files/leak.txt",
        "/files/up/outside-secret.txt",
        "/files/%00a.txt",
    };
    // Plain and encoded dots, encoded slashes, outgoing links and a zero byte all have to end in
    // 404. The body is searched as well, so that no part of the outside file slips into an error
    // answer.
    for (const char* t : escapes) {
        LocalResponse r = Do(plain_, "GET", t);
        EXPECT_EQ(r.status, 404) << t;
        EXPECT_EQ(r.body.find("secret"), std::string::npos) << t;
    }
    // Links are judged by where they lead, not refused as such: absolute and relative ones work
    // while the target is inside.
    EXPECT_EQ(Do(plain_, "GET", "/files/abs-inside.txt").body, "A");
    EXPECT_EQ(Do(plain_, "GET", "/files/rel-inside.txt").body, "B");
    EXPECT_EQ(Do(plain_, "GET", "/files/sub/../a.txt").body, "A");
    // A link that leaves the tree and comes back into it still names a file inside.
    EXPECT_EQ(Do(plain_, "GET", "/files/up/root/a.txt").body, "A");
}

TEST(StaticRootLater, TreeCreatedAfterStartIsServed) {
    TempTree tree;
    Engine e;
    // The directory does not exist yet, and Static accepts that. Requests get 404 until it
    // appears, and then it is served without registering again.
    e.Static("/up", (tree.root() / "store").string(), true);
    EXPECT_EQ(Do(e, "GET", "/up/f.txt").status, 404);
    tree.Write("store/f.txt", "late");
    EXPECT_EQ(Do(e, "GET", "/up/f.txt").body, "late");
}

TEST_F(StaticTree, DirectoriesListedOnlyWhenAsked) {
    LocalResponse r = Do(listing_, "GET", "/list/sub/");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(r.body.find("<a href=\"./b.txt\">b.txt</a>"), std::string::npos) << r.body;
    // The same name is encoded twice in different ways: percent-encoded in the link and
    // HTML-escaped in the visible text.
    EXPECT_NE(r.body.find("<a href=\"./%3Codd%3E%20name.txt\">&lt;odd&gt; name.txt</a>"), std::string::npos) << r.body;
    r = Do(listing_, "GET", "/list/");
    EXPECT_NE(r.body.find("<a href=\"./sub/\">sub/</a>"), std::string::npos) << r.body;
    EXPECT_EQ(Do(plain_, "GET", "/files/sub/").status, 404);
    r = Do(listing_, "GET", "/list/sub?x=1");
    EXPECT_EQ(r.status, 301);
    // The target is relative to the request, so "./sub/" resolves against "/list/sub" to
    // "/list/sub/", with the query kept. A file asked for with a trailing slash goes the other
    // way, through "../a.txt".
    EXPECT_EQ(r.Header("Location"), "./sub/?x=1");
    r = Do(listing_, "GET", "/list/a.txt/");
    EXPECT_EQ(r.status, 301);
    EXPECT_EQ(r.Header("Location"), "../a.txt");
    // An index.html is served for its directory even though this engine does not list directories.
    r = Do(plain_, "GET", "/files/withindex/");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "<html>index</html>");
    EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8");
}

TEST_F(StaticTree, RangesAndConditionalRequests) {
    tree_.Write("root/digits.txt", "0123456789");
    struct stat st {};
    ASSERT_EQ(::stat((root_ + "/digits.txt").c_str(), &st), 0);
    // The expected date is taken from the file itself, so the test does not depend on when it
    // runs.
    const std::string mtime = http::FormatHttpDate(st.st_mtime);

    // Both ends of a range are inclusive, so 2-4 is three bytes. A suffix such as -3 counts from
    // the end, and a start equal to the size of 10 gives 416 with the size in Content-Range.
    LocalResponse r = Do(plain_, "GET", "/files/digits.txt", {{{"Range", "bytes=2-4"}}});
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.body, "234");
    EXPECT_EQ(r.Header("Content-Range"), "bytes 2-4/10");
    EXPECT_EQ(r.Header("Accept-Ranges"), "bytes");
    EXPECT_EQ(r.Header("Last-Modified"), mtime);
    r = Do(plain_, "GET", "/files/digits.txt", {{{"Range", "bytes=-3"}}});
    EXPECT_EQ(r.body, "789");
    r = Do(plain_, "GET", "/files/digits.txt", {{{"Range", "bytes=10-"}}});
    EXPECT_EQ(r.status, 416);
    EXPECT_EQ(r.Header("Content-Range"), "bytes */10");
    // If-Range holds an older date than the file, so the range is dropped and the whole file is
    // sent. With the matching date below, the range is honoured.
    r = Do(plain_, "GET", "/files/digits.txt",
           http::Values{{"Range", "bytes=0-1"}, {"If-Range", "Mon, 01 Jan 2001 00:00:00 GMT"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "0123456789");
    r = Do(plain_, "GET", "/files/digits.txt", http::Values{{"Range", "bytes=0-1"}, {"If-Range", mtime}});
    EXPECT_EQ(r.status, 206);
    // An equal date counts as not modified and gives an empty 304; the file is newer than 2001, so
    // the next request gets it in full.
    r = Do(plain_, "GET", "/files/digits.txt", {{{"If-Modified-Since", mtime}}});
    EXPECT_EQ(r.status, 304);
    EXPECT_EQ(r.body, "");
    r = Do(plain_, "GET", "/files/digits.txt", {{{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}}});
    EXPECT_EQ(r.status, 200);
    // The file changed after the given date, so the precondition fails with 412.
    r = Do(plain_, "GET", "/files/digits.txt", {{{"If-Unmodified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}}});
    EXPECT_EQ(r.status, 412);
}

TEST(Templates, GlobRenderAndErrors) {
    TempTree tree;
    tree.Write("templates/page/index.tmpl", "<h1>{{title}}</h1>{{#items}}<i>{{.}}</i>{{/items}}{{^none}}-{{/none}}");
    tree.Write("templates/other/register.tmpl", "token={{token}}");
    Engine e;
    std::string pattern = (tree.root() / "templates/*/*").string();
    std::string missing = (tree.root() / "nothing/*/*").string();
    // A pattern that matches no file is an error that quotes the pattern, so a wrong template
    // directory shows up at load time.
    std::string err = e.LoadHTMLGlob(missing);
    EXPECT_NE(err.find(missing), std::string::npos) << err;
    ASSERT_EQ(e.LoadHTMLGlob(pattern), "");
    e.GET("/", [](Context& c) {
        // Templates are addressed by file name without their directory. Values are HTML-escaped, a
        // list repeats its section per element, and a null value selects the inverted section,
        // which prints "-".
        c.HTML(200, "index.tmpl", {{"title", "a<b"}, {"items", {1, "two"}}, {"none", nullptr}});
    });
    e.GET("/r", [](Context& c) { c.HTML(200, "register.tmpl", {{"token", "t&k"}}); });
    LocalResponse r = Do(e, "GET", "/");
    EXPECT_EQ(r.body, "<h1>a&lt;b</h1><i>1</i><i>two</i>-");
    EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(Do(e, "GET", "/r").body, "token=t&amp;k");
}

TEST(Answers, WritersAndFiles) {
    TempTree tree;
    tree.Write("report.xlsx", "PK..");
    Engine e;
    e.GET("/json", [](Context& c) { c.JSON(200, nlohmann::json{{"a", "<&>"}}); });
    e.GET("/redir", [](Context& c) { c.Redirect(302, "/elsewhere"); });
    e.GET("/dl", [&](Context& c) { c.FileAttachment((tree.root() / "report.xlsx").string(), "Bericht \"Q1\".xlsx"); });
    e.GET("/dl-utf8", [&](Context& c) { c.FileAttachment((tree.root() / "report.xlsx").string(), "报表.xlsx"); });
    e.GET("/missing", [&](Context& c) { c.File((tree.root() / "nope").string()); });
    e.GET("/inspect", [&](Context& c) {
        c.File((tree.root() / "report.xlsx").string());
        // A file answer can be inspected before it is sent: two bytes of its body, its full size
        // of 4 and the written flag. ResetResponse then discards it so that another answer can
        // take its place.
        std::string seen = c.ResponseBody(2) + "|" + std::to_string(c.ResponseSize()) + "|" + (c.Written() ? "w" : "-");
        c.ResetResponse();
        c.String(200, seen);
    });
    LocalResponse r = Do(e, "GET", "/json");
    EXPECT_EQ(r.body, "{\"a\":\"\\u003c\\u0026\\u003e\"}");
    EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
    r = Do(e, "GET", "/redir");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.Header("Location"), "/elsewhere");
    r = Do(e, "GET", "/dl");
    EXPECT_EQ(r.body, "PK..");
    // Quotes in the file name are escaped with a backslash inside the quoted form; a name outside
    // ASCII switches to the encoded filename* form.
    EXPECT_EQ(r.Header("Content-Disposition"), "attachment; filename=\"Bericht \\\"Q1\\\".xlsx\"");
    EXPECT_EQ(r.Header("Content-Type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_EQ(Do(e, "GET", "/dl-utf8").Header("Content-Disposition"),
              "attachment; filename*=UTF-8''%E6%8A%A5%E8%A1%A8.xlsx");
    EXPECT_EQ(Do(e, "GET", "/missing").status, 404);
    EXPECT_EQ(Do(e, "GET", "/inspect").body, "PK|4|w");
}

// The variable is process-wide state, so the test unsets it at the start and again at the end to
// keep later tests unaffected.
TEST(Mode, FromEnvironment) {
    std::string err;
    ::unsetenv(http::kModeEnvVar);
    // An unset variable means Debug and is not an error; err is still empty after the next call
    // too.
    EXPECT_EQ(http::ModeFromEnvironment(&err), http::Mode::Debug);
    ::setenv(http::kModeEnvVar, "release", 1);
    EXPECT_EQ(http::ModeFromEnvironment(&err), http::Mode::Release);
    EXPECT_EQ(err, "");
    ::setenv(http::kModeEnvVar, "prod", 1);
    http::ModeFromEnvironment(&err);
    // An unknown value is reported with the list of accepted names; the mode returned for it is
    // not checked here.
    EXPECT_NE(err.find("debug, release, test"), std::string::npos);
    ::unsetenv(http::kModeEnvVar);
}

}  // namespace
