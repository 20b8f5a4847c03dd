/*
 * Tests an HTTP server over real loopback sockets, first inside the test process and then as a
 * separate process started from this same test binary so that it can be sent signals. Requests go
 * out through a libcurl wrapper that reuses its connection, or through raw sockets when the test
 * needs exact or unfinished bytes. Routes are registered before a server starts, and many handlers
 * report internal state in the answer body, which the test then compares. Handlers run on server
 * threads, so data they share with a test body is held in atomics or behind a mutex. Tests with
 * child processes wait for a printed line before the next step, because that line shows how far
 * the server has got.
 */
#include "platform/http/server.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/http/engine.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using http::Context;

// ---- a small libcurl client that keeps its connection between requests ----------------------------------------

struct Answer {
    // Stays 0 when the transfer fails before an answer; the drain limit test relies on that.
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // lower-case names
    // Connections libcurl had to open for this transfer: 0 means an existing one was reused.
    long new_connections = 0;
    // The client's end of the connection. The same port on successive answers shows that they used
    // the same TCP connection.
    long local_port = 0;
    std::string error;
};

// libcurl may deliver one body in several pieces, so this appends. Returning anything but the full
// byte count would make libcurl abort the transfer.
size_t Collect(char* p, size_t s, size_t n, void* out) {
    static_cast<std::string*>(out)->append(p, s * n);
    return s * n;
}

// Gets one header line per call. The status line and the closing blank line hold no colon and are
// skipped; only the first colon splits, so a time such as 10:20:30 stays whole in the value. A
// repeated name overwrites the earlier value.
size_t CollectHeader(char* p, size_t s, size_t n, void* out) {
    std::string line(p, s * n);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        // The cast to unsigned char is required: tolower is undefined for negative values, which a
        // plain char can hold.
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
        (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
    }
    return s * n;
}

// Owns one libcurl handle and with it the open connection. A handle must not be used by two
// threads at once, so threads that send requests create their own Client.
class Client {
public:
    Client() : h_(curl_easy_init()) {}
    ~Client() { curl_easy_cleanup(h_); }

    // The body and mime pointers are borrowed and must stay valid until the call returns. A failed
    // transfer is reported through Answer::error, not by an exception.
    Answer Do(const std::string& method, const std::string& url, std::vector<std::string> headers = {},
              const std::string* body = nullptr, curl_mime* mime = nullptr) {
        Answer a;
        // Resetting clears the options of the previous request, such as NOBODY after a HEAD, but
        // keeps live connections open. That is what lets a test see new_connections equal to 0.
        curl_easy_reset(h_);
        curl_easy_setopt(h_, CURLOPT_URL, url.c_str());
        // Keeps libcurl from using signals for its timeouts, which matters because some tests run
        // transfers on several threads.
        curl_easy_setopt(h_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h_, CURLOPT_TIMEOUT_MS, 60000L);
        // HEAD needs NOBODY: with only the method word changed, libcurl would wait for a body that
        // never comes.
        if (method == "HEAD") {
            curl_easy_setopt(h_, CURLOPT_NOBODY, 1L);
        } else if (method != "GET") {
            // Changes just the method word. A POST without body or mime therefore goes out like a
            // GET, with no content.
            curl_easy_setopt(h_, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        if (body) {
            // libcurl keeps this pointer without copying the data. The explicit size on the next
            // line allows zero bytes inside the body.
            curl_easy_setopt(h_, CURLOPT_POSTFIELDS, body->data());
            curl_easy_setopt(h_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        }
        if (mime) curl_easy_setopt(h_, CURLOPT_MIMEPOST, mime);
        curl_slist* list = nullptr;
        // The strings are copied into the list. With no headers the list stays null, which libcurl
        // accepts as no custom headers.
        for (const auto& hd : headers) list = curl_slist_append(list, hd.c_str());
        curl_easy_setopt(h_, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(h_, CURLOPT_WRITEDATA, &a.body);
        curl_easy_setopt(h_, CURLOPT_HEADERFUNCTION, CollectHeader);
        curl_easy_setopt(h_, CURLOPT_HEADERDATA, &a.headers);
        CURLcode rc = curl_easy_perform(h_);
        // The list must live until the transfer is over. The handle's old pointer to it is cleared
        // by the reset at the start of the next call.
        curl_slist_free_all(list);
        if (rc != CURLE_OK) {
            a.error = curl_easy_strerror(rc);
            return a;
        }
        curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &a.status);
        curl_easy_getinfo(h_, CURLINFO_NUM_CONNECTS, &a.new_connections);
        curl_easy_getinfo(h_, CURLINFO_LOCAL_PORT, &a.local_port);
        return a;
    }
    Answer Get(const std::string& url, std::vector<std::string> headers = {}) { return Do("GET", url, headers); }
    CURL* handle() { return h_; }

private:
    CURL* h_;
};

// ---- raw sockets for what a well-behaved client will not do ----------------------------------------------------

int Connect(unsigned short port) {
    // Returns a descriptor that the caller must close, or -1 if the connection fails. The SIGTERM
    // test takes a failure here as the sign that the listener is gone.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    // Bounds each receive to ten seconds, so a server that fails to close the connection makes a
    // test fail instead of hang.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

void SendAll(int fd, const std::string& s) {
    // Gives up silently once the peer stops taking data, since a server may refuse a request
    // before reading all of it. MSG_NOSIGNAL turns a write to a closed connection into an error
    // instead of a SIGPIPE that would end the test process.
    std::size_t off = 0;
    while (off < s.size()) {
        ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        // A send may take only part of the data; the next round starts where this one stopped.
        off += static_cast<std::size_t>(n);
    }
}

// Reads until the peer closes (or the receive timeout).
std::string ReadAll(int fd) {
    std::string out;
    char buf[65536];
    while (true) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // A close, a timeout and an error all end the loop alike, and what arrived so far is
        // returned. Requests read this way should make the server close, or the call lasts until
        // the timeout.
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Reduces content to one number, so the upload handler can report what it received in a short
// answer. The multiplication wraps modulo 2^64, as unsigned arithmetic is defined to do.
std::uint64_t Fnv(std::string_view data) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : data) h = (h ^ c) * 1099511628211ull;
    return h;
}

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps the bytes
// unchanged.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---- an in-process server --------------------------------------------------------------------------------------

class Running {
public:
    Running(const http::Engine& engine, http::ServerOptions options) : server_(engine, std::move(options)) {
        // Listening happens on the calling thread, so the port is known and a bind error can be
        // thrown before any thread exists. Only the blocking Serve call moves to the new thread.
        std::string err = server_.Listen();
        if (!err.empty()) throw std::runtime_error(err);
        thread_ = std::thread([this] { reason_ = server_.Serve(); });
    }
    ~Running() {
        // Shutdown makes Serve return, and only then can the join finish. Destroying a thread that
        // is still joinable would terminate the process.
        server_.Shutdown();
        thread_.join();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_.Port()) + path;
    }
    unsigned short Port() const { return server_.Port(); }

private:
    http::Server server_;
    std::thread thread_;
    std::string reason_;
};

http::ServerOptions LocalOptions() {
    http::ServerOptions o;
    // Port 0 lets the system pick a free port, so tests running side by side do not collide; Url
    // and Port report the one chosen.
    o.address = "127.0.0.1:0";
    // The child process further down leaves this and the next option at their defaults, because it
    // is the one that receives signals and hands over its listener.
    o.handle_signals = false;
    o.inherit_listener = false;
    o.worker_threads = 8;
    return o;
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree_.Write("static/hello.txt", "hello world");
        tree_.Write("static/sub/inner.txt", "inner");
        // The fixed seed gives the same file content on each run, so a failure can be repeated.
        std::mt19937 rng(3);
        // 3 << 20 is 3,145,728 bytes, large enough to hold the range 1000000-2999999 requested
        // later.
        big_.resize(3 << 20);
        for (auto& c : big_) c = static_cast<char>('a' + rng() % 26);
        tree_.Write("static/big.txt", big_);
        std::string root = (tree_.path() / "static").string();

        engine_ = http::Engine::Default();
        // The same directory is mounted twice and only the last argument differs: /listed/ shows
        // an index, while /files/ answers 404 for the directory itself.
        engine_->Static("/listed", root, true);
        engine_->Static("/files", root, false);
        engine_->GET("/", [](Context& c) { c.String(200, "root"); });
        // Registered with the trailing slash only, so that POST /post can show the redirect.
        engine_->POST("/post/", [](Context& c) { c.String(200, "post"); });
        engine_->GET("/boom", [](Context&) -> void { throw std::runtime_error("kaboom"); });
        engine_->GET("/slow", [](Context& c) {
            // The tag comes back in the answer so that pipelined answers can be told apart.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(c.DefaultQuery("ms", "100"))));
            c.String(200, "slow " + c.Query("tag"));
        });
        engine_->GET("/echo", [](Context& c) { c.String(200, "echo " + c.Query("tag")); });
        // Reports what an earlier request on the same connection might have left behind.
        engine_->GET("/leftovers", [](Context& c) {
            // The checks run before this handler leaves its own marks below; reversed, each
            // request would report itself. For ?first with an X-Once header and no leftovers the
            // text is "request-header first".
            std::string seen = std::string(c.Has("mark") ? "value " : "") +
                               (c.ResponseHeader("X-Mark").empty() ? "" : "header ") +
                               (c.Header("X-Once").empty() ? "" : "request-header ") + std::string(c.RawQuery());
            c.Set("mark", 1);
            c.SetHeader("X-Mark", "1");
            // Sets the status first and reads it back in the next line, so the 201 on the wire
            // also shows that the context remembers it.
            c.Status(201);
            c.String(c.ResponseStatus(), seen.empty() ? "clean" : seen);
        });
        // Leaves every kind of per-request state behind and aborts its chain before the second step.
        engine_->POST(
            "/dirty",
            [](Context& c) {
                c.Set("mark", 1);
                c.AddError("first request's error");
                // This call and the next discard their results: they run so that the query and the
                // form have been parsed and anything kept from that could show up in /fresh.
                c.QueryValues();
                c.PostFormValues();
                c.SetHeader("X-Mark", "1");
                c.String(202, "dirty");
                c.Abort();
            },
            [](Context& c) { c.String(500, "the aborted chain went on"); });
        // Names every piece of an earlier request's state that it can still see.
        engine_->GET("/fresh", [](Context& c) {
            std::string seen;
            // Joins the names of leaked items with commas, for example "value, errors", so a
            // failing test says exactly what survived.
            auto note = [&](bool leaked, const char* what) {
                if (leaked) seen += std::string(seen.empty() ? "" : ", ") + what;
            };
            // All checks must come before the final String call, which itself sets status, headers
            // and body.
            note(c.Has("mark"), "value");
            note(!c.Errors().empty(), "errors");
            note(c.IsAborted(), "aborted");
            note(c.Written(), "written");
            note(c.ResponseStatus() != 200, "status");
            note(!c.ResponseHeader("X-Mark").empty() || !c.ResponseHeader("Content-Type").empty(), "answer headers");
            note(c.ResponseSize() != 0, "answer body");
            note(!c.QueryValues().empty() || !c.RawQuery().empty(), "query");
            note(!c.PostFormValues().empty() || !c.FormError().empty(), "form");
            note(c.BodySize() != 0 || !c.Body().empty(), "body");
            note(!c.Header("X-Once").empty() || !c.Header("Content-Type").empty(), "request headers");
            note(c.Method() != "GET" || c.FullPath() != "/fresh", "route");
            c.String(200, seen.empty() ? "clean" : seen);
        });
        engine_->POST("/upload", [this](Context& c) {
            const http::FormFile* f = c.GetFormFile("file");
            // Still answers 200, with the form error in the body, so the test's body comparison
            // shows the reason.
            if (!f) return c.String(200, "no file: " + c.FormError());
            {
                // The handler runs on a server thread while the test thread reads the list later.
                // The block releases the lock before the large file is hashed.
                std::lock_guard l(mu_);
                temp_paths_.push_back(f->path);
                temp_paths_.push_back(c.BodyFile());
            }
            // The file has to be read here, because it is removed after the answer. The result has
            // the form note|filename|size|hash|mem or spooled, where an empty body file path means
            // "mem".
            c.String(200, c.PostForm("note") + "|" + f->filename + "|" + std::to_string(f->size) + "|" +
                              std::to_string(Fnv(Slurp(f->path))) + "|" + (c.BodyFile().empty() ? "mem" : "spooled"));
        });
        engine_->POST("/json", [](Context& c) {
            nlohmann::json j;
            std::string err = c.BindJSON(j);
            // An empty error text means success, so {"n":41} gives 42; otherwise the error itself
            // becomes the answer.
            c.String(200, err.empty() ? std::to_string(j.at("n").get<int>() + 1) : err);
        });
        // Started last, because from here on server threads use the engine and its routes.
        server_ = std::make_unique<Running>(*engine_, LocalOptions());
    }
    // The server must stop here and not in the fixture's destructor: mu_ and temp_paths_ are
    // declared after server_, so they would be destroyed first while a handler might still use
    // them.
    void TearDown() override { server_.reset(); }

    std::string Url(const std::string& p) const { return server_->Url(p); }

    testsupport::TempDir tree_;
    std::string big_;
    std::unique_ptr<http::Engine> engine_;
    std::unique_ptr<Running> server_;
    std::mutex mu_;
    std::vector<std::string> temp_paths_;
};

TEST_F(ServerTest, AnswersOverOneKeptAliveConnection) {
    Client client;
    long first_port = 0;
    for (int i = 0; i < 5; ++i) {
        Answer a = client.Get(Url("/"));
        ASSERT_EQ(a.error, "");
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body, "root");
        // Looking up a missing header gives an empty string, so an absent header fails the
        // comparison too.
        EXPECT_EQ(a.headers["content-length"], "4");
        EXPECT_EQ(a.headers["content-type"], "text/plain; charset=utf-8");
        EXPECT_FALSE(a.headers["date"].empty());
        EXPECT_EQ(a.new_connections, i == 0 ? 1 : 0) << "request " << i;
        if (i == 0) first_port = a.local_port;
        EXPECT_EQ(a.local_port, first_port);
    }
    // Nothing of one request survives into the next on the same connection.
    Answer a = client.Get(Url("/leftovers?first"), {"X-Once: 1"});
    // X-Once and the query belong to this very request. A stored value or an answer header from
    // elsewhere would add "value " or "header " in front.
    EXPECT_EQ(a.body, "request-header first");
    a = client.Get(Url("/leftovers"));
    EXPECT_EQ(a.status, 201);
    EXPECT_EQ(a.body, "clean");
    EXPECT_EQ(a.new_connections, 0);

    // An HTTP/1.0 request without keep-alive is answered and the connection closed.
    int fd = Connect(server_->Port());
    ASSERT_GE(fd, 0);
    // HTTP/1.0 needs no Host header, and the close that follows the answer is what ends ReadAll.
    SendAll(fd, "GET / HTTP/1.0\r\n\r\n");
    std::string raw = ReadAll(fd);
    ::close(fd);
    EXPECT_EQ(raw.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_NE(raw.find("Connection: close"), std::string::npos);
    EXPECT_EQ(raw.substr(raw.size() - 4), "root");
}

TEST_F(ServerTest, EveryRequestOnAConnectionStartsFromNothing) {
    Client client;
    const std::string form = "a=1&b=2";
    // Query, form, headers, stored value, error and abort all go through this one request, giving
    // /fresh something to find in each category.
    Answer a = client.Do("POST", Url("/dirty?q=1&r=2"),
                         {"X-Once: 1", "Content-Type: application/x-www-form-urlencoded"}, &form);
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(a.status, 202);
    EXPECT_EQ(a.body, "dirty");
    a = client.Get(Url("/fresh"));
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(a.new_connections, 0);  // the same connection, so the same context
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "clean");
    EXPECT_EQ(a.headers.count("x-mark"), 0u);
}

TEST_F(ServerTest, RoutingAnswersOnTheWire) {
    Client client;
    Answer a = client.Get(Url("/missing"));
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.body, "404 page not found");
    // The path is registered for GET only, and a wrong method is answered like an unknown path.
    a = client.Do("POST", Url("/"));
    EXPECT_EQ(a.status, 404);
    // Only POST /post/ exists, so a GET without the slash gets no redirect.
    a = client.Get(Url("/post"));
    EXPECT_EQ(a.status, 404);
    // 307 obliges the client to repeat the same method and body, unlike the 301 that the GET below
    // receives. libcurl does not follow redirects unless told to, so the test sees the redirect
    // itself.
    a = client.Do("POST", Url("/post?x=1"));
    EXPECT_EQ(a.status, 307);
    EXPECT_EQ(a.headers["location"], "/post/?x=1");
    a = client.Get(Url("/files"));
    EXPECT_EQ(a.status, 301);
    EXPECT_EQ(a.headers["location"], "/files/");
    std::string json = "{\"n\":41}";
    a = client.Do("POST", Url("/json"), {"Content-Type: application/json"}, &json);
    EXPECT_EQ(a.body, "42");
}

TEST_F(ServerTest, StaticTreesListingAndRanges) {
    Client client;
    Answer a = client.Get(Url("/files/hello.txt"));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "hello world");
    EXPECT_EQ(a.headers["content-type"], "text/plain; charset=utf-8");
    EXPECT_FALSE(a.headers["last-modified"].empty());
    // The argument is built from the old answer before the new one replaces it. Returning the
    // file's own time means it has not changed since, hence 304.
    a = client.Get(Url("/files/hello.txt"), {"If-Modified-Since: " + a.headers["last-modified"]});
    EXPECT_EQ(a.status, 304);
    EXPECT_EQ(a.body, "");

    a = client.Get(Url("/listed/"));
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find("href=\"./sub/\""), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("href=\"./hello.txt\""), std::string::npos) << a.body;
    EXPECT_EQ(client.Get(Url("/files/")).status, 404);
    // %2e%2e is ".." in encoded form; decoded and joined to the root, this path would climb out of
    // the static directory.
    EXPECT_EQ(client.Get(Url("/files/%2e%2e/%2e%2e/etc/passwd")).status, 404);

    // Streamed (large) file: whole, ranged, HEAD.
    a = client.Get(Url("/files/big.txt"));
    EXPECT_EQ(a.status, 200);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
    EXPECT_TRUE(a.body == big_);
    // Both ends of a range are inclusive: 2999999 - 1000000 + 1 is 2,000,000 bytes, the length
    // given to substr below.
    a = client.Get(Url("/files/big.txt"), {"Range: bytes=1000000-2999999"});
    EXPECT_EQ(a.status, 206);
    EXPECT_EQ(a.headers["content-range"], "bytes 1000000-2999999/" + std::to_string(big_.size()));
    EXPECT_TRUE(a.body == big_.substr(1000000, 2000000));
    // An open range runs to the end of the file: offset 6 of "hello world" leaves "world".
    a = client.Get(Url("/files/hello.txt"), {"Range: bytes=6-"});
    EXPECT_EQ(a.status, 206);
    EXPECT_EQ(a.body, "world");
    // The file has 11 bytes, so a start of 50 cannot be satisfied and the answer names the real
    // length instead of a range.
    a = client.Get(Url("/files/hello.txt"), {"Range: bytes=50-60"});
    EXPECT_EQ(a.status, 416);
    EXPECT_EQ(a.headers["content-range"], "bytes */11");
    // HEAD gives the length a GET would have without sending the content. Stray body bytes would
    // disturb the next request on this connection.
    a = client.Do("HEAD", Url("/files/big.txt"));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.headers["content-length"], std::to_string(big_.size()));
    EXPECT_EQ(a.body, "");
    // The connection survived all of it.
    a = client.Get(Url("/"));
    EXPECT_EQ(a.new_connections, 0);
}

TEST_F(ServerTest, OversizedHeaderIsRefusedAndServerGoesOn) {
    // libcurl will not send a header this large: a raw socket does.
    int fd = Connect(server_->Port());
    ASSERT_GE(fd, 0);
    // The field alone is 2,097,152 bytes. With the accepted field of 1,000,000 bytes below, the
    // test brackets the limit from both sides.
    SendAll(fd, "GET / HTTP/1.1\r\nHost: x\r\nX-Huge: " + std::string(2 << 20, 'h') + "\r\n\r\n");
    std::string raw = ReadAll(fd);
    ::close(fd);
    EXPECT_EQ(raw.substr(0, 12), "HTTP/1.1 431") << raw.substr(0, 200);
    EXPECT_NE(raw.find("Connection: close"), std::string::npos);
    // Just under the limit is fine, also as one single field.
    Client client;
    Answer a = client.Get(Url("/"), {"X-Big: " + std::string(1000000, 'h')});
    EXPECT_EQ(a.status, 200) << a.error;
    EXPECT_EQ(client.Get(Url("/")).body, "root");
}

TEST_F(ServerTest, RecoveryAnswers500AndServingContinues) {
    Client client;
    Answer a = client.Get(Url("/boom"));
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.body, "");
    // An explicit length of 0 tells the client where the answer ends, so the connection can be
    // used again.
    EXPECT_EQ(a.headers["content-length"], "0");
    a = client.Get(Url("/"));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.new_connections, 0);
}

TEST_F(ServerTest, PipelinedRequestsAnswerInOrder) {
    int fd = Connect(server_->Port());
    ASSERT_GE(fd, 0);
    // All three requests are sent at once and the first one sleeps, so a server that answered in
    // order of completion would put "second" first. The last asks for a close, which lets ReadAll
    // finish.
    SendAll(fd,
            "GET /slow?ms=300&tag=first HTTP/1.1\r\nHost: x\r\n\r\n"
            "GET /echo?tag=second HTTP/1.1\r\nHost: x\r\n\r\n"
            "GET /echo?tag=third HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    std::string raw = ReadAll(fd);
    ::close(fd);
    auto p1 = raw.find("slow first"), p2 = raw.find("echo second"), p3 = raw.find("echo third");
    ASSERT_NE(p1, std::string::npos) << raw;
    ASSERT_NE(p2, std::string::npos) << raw;
    ASSERT_NE(p3, std::string::npos) << raw;
    EXPECT_LT(p1, p2);
    EXPECT_LT(p2, p3);
}

TEST_F(ServerTest, LargeUploadIsStreamedToDiskAndCleanedUp) {
    testsupport::TempDir dir;
    // 30 << 20 is 31,457,280 bytes. The random bytes take all values, including zero and line
    // breaks, so the multipart parser cannot treat the content as text.
    std::string content(30 << 20, '\0');
    std::mt19937 rng(11);
    for (auto& c : content) c = static_cast<char>(rng());
    dir.Write("upload.bin", content);

    Client client;
    curl_mime* mime = curl_mime_init(client.handle());
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, "note");
    curl_mime_data(part, "quarterly", CURL_ZERO_TERMINATED);
    part = curl_mime_addpart(mime);
    curl_mime_name(part, "file");
    // libcurl reads the file during the transfer, so the directory must exist until then, and it
    // sends the last path component as the filename.
    curl_mime_filedata(part, (dir.path() / "upload.bin").c_str());
    Answer a = client.Do("POST", Url("/upload"), {}, nullptr, mime);
    // Freed before the ASSERT, which would leave the function on failure and skip the cleanup.
    curl_mime_free(mime);
    ASSERT_EQ(a.status, 200) << a.error;
    EXPECT_EQ(a.body, "quarterly|upload.bin|" + std::to_string(content.size()) + "|" + std::to_string(Fnv(content)) +
                          "|spooled");
    // The spooled body and the uploaded file are removed once the answer is sent.
    std::vector<std::string> paths;
    {
        std::lock_guard l(mu_);
        paths = temp_paths_;
    }
    // One upload records two paths: first the extracted file, then the spooled request body.
    ASSERT_EQ(paths.size(), 2u);
    // The client can have its answer before the server has deleted the files, so this polls for up
    // to 500 times 10 ms, five seconds.
    for (int i = 0; i < 500 && (fs::exists(paths[0]) || fs::exists(paths[1])); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(fs::exists(paths[0]));
    EXPECT_FALSE(fs::exists(paths[1]));
}

TEST(ServerLimits, BodyLimitHeaderTimeoutAndTakenPort) {
    http::Engine engine;
    engine.POST("/p", [](Context& c) { c.String(200, std::to_string(c.BodySize())); });
    http::ServerOptions o = LocalOptions();
    o.max_body_bytes = 1 << 20;
    o.read_header_timeout = 300ms;
    Running server(engine, o);

    Client client;
    std::string body(2 << 20, 'x');
    // An empty Expect header stops libcurl from asking for permission before sending a large body,
    // so the 2 MiB go out at once against the 1 MiB limit.
    Answer a = client.Do("POST", server.Url("/p"), {"Expect:"}, &body);
    EXPECT_EQ(a.status, 413) << a.error;
    body.resize(1000);
    a = client.Do("POST", server.Url("/p"), {}, &body);
    EXPECT_EQ(a.body, "1000");

    // A client that never finishes its header is disconnected.
    int fd = Connect(server.Port());
    ASSERT_GE(fd, 0);
    // The blank line that ends a header is left out on purpose, so the request never becomes
    // complete.
    SendAll(fd, "GET / HTTP/1.1\r\nHost: x\r\n");
    char buf[16];
    // Returns 0 when the server closes and -1 when the ten-second receive timeout strikes first,
    // which tells the two outcomes apart.
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    EXPECT_EQ(n, 0) << "expected the server to close the connection";
    ::close(fd);

    // A second server on the same port fails at once with the reason.
    http::ServerOptions same = LocalOptions();
    same.address = "127.0.0.1:" + std::to_string(server.Port());
    http::Server second(engine, same);
    std::string err = second.ListenAndServe();
    EXPECT_NE(err.find("in use"), std::string::npos) << err;
}

// Handlers that block on a slow remote service hold every worker: static files are still served from their own
// pool, and requests beyond the bounded queue are answered 503 at once.
TEST(ServerLimits, BlockedWorkersNeitherDelayStaticFilesNorQueueWithoutBound) {
    testsupport::TempDir tree;
    tree.Write("static/a.txt", "static");
    http::Engine engine;
    // The state used by the handlers is declared before the server, so it is destroyed after the
    // server has stopped.
    std::mutex mu;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> entered{0};
    engine.GET("/block", [&](Context& c) {
        ++entered;
        std::unique_lock lock(mu);
        // The predicate also covers a request that reaches the handler after the release: it
        // passes without waiting for a notification.
        cv.wait(lock, [&] { return release; });
        c.String(200, "done");
    });
    engine.Static("/files", (tree.path() / "static").string());
    // A check that answers from memory refuses without a worker; the handler behind it would block.
    engine.GET("/guarded", http::NonBlocking([](Context& c) {
                   if (c.Header("x-token").empty()) {
                       c.String(401, "no token");
                       c.Abort();
                   }
               }),
               [](Context& c) { c.String(200, "needed a worker"); });
    http::ServerOptions o = LocalOptions();
    o.worker_threads = 2;
    // Two running plus one waiting makes room for three blocking requests; the fourth must be
    // refused.
    o.worker_queue = 1;
    Running server(engine, o);

    // Four requests to the blocking route: the first two hold both workers (each waited for in turn), then of the
    // last two one waits in the queue and the other finds it full. Which of those two arrives first is up to the
    // scheduler, so only the set of answers is checked.
    std::vector<std::thread> blocked;
    // Sized once up front, because atomics cannot be moved. An entry stays 0 until its request is
    // answered.
    std::vector<std::atomic<long>> blocked_status(4);
    auto send = [&](int i) {
        // The index is captured by value because the thread outlives this call.
        blocked.emplace_back([&, i] { blocked_status[i] = Client().Do("GET", server.Url("/block")).status; });
    };
    auto refused = [&] {
        int n = 0;
        for (const auto& st : blocked_status) n += st.load() == 503;
        return n;
    };
    for (int i = 0; i < 2; ++i) {
        send(i);
        // Waits until this request occupies a worker before sending the next. Otherwise one not
        // yet picked up could fill the queue's single place and cause a further refusal.
        for (int k = 0; k < 1000 && entered.load() < i + 1; ++k) std::this_thread::sleep_for(10ms);
    }
    const int held = entered.load();
    send(2);
    send(3);
    for (int k = 0; k < 1000 && refused() < 1; ++k) std::this_thread::sleep_for(10ms);
    // EXPECT and not ASSERT: leaving the test here would destroy threads that are not joined and
    // never release the blocked handlers.
    EXPECT_EQ(held, 2);
    EXPECT_EQ(refused(), 1) << "the request beyond the queue should be answered 503 at once";

    const struct {
        const char* path;
        long status;
        const char* body;
    } cases[] = {
        {"/files/a.txt", 200, "static"},  // served although no worker is free
        {"/no/such", 404, "404 page not found"},
        {"/guarded", 401, "no token"},
    };
    // Runs while both workers are held and the queue is full, so a path that needed a worker would
    // not get the answer listed here.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.path);
        Answer a = Client().Do("GET", server.Url(tc.path));
        EXPECT_EQ(a.status, tc.status) << a.error;
        if (tc.body) EXPECT_EQ(a.body, tc.body);
    }
    {
        // Setting the flag under the mutex prevents a lost wake-up between a handler's check of
        // the flag and its wait.
        std::lock_guard lock(mu);
        release = true;
    }
    cv.notify_all();
    for (auto& t : blocked) t.join();
    std::vector<long> statuses;
    for (const auto& st : blocked_status) statuses.push_back(st.load());
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<long>{200, 200, 200, 503}));
}

// The leading NonBlocking steps of a chain run on the connection's I/O thread; from the first step that may block
// the chain goes on in a worker, and the answer is written by the I/O thread again.
TEST(ServerThreads, NonBlockingStepsRunOnTheIoThreadTheRestOnAWorker) {
    http::Engine engine;
    // Gives the calling thread's id as text, so a handler can send it back in an answer.
    auto id = [] {
        std::ostringstream out;
        out << std::this_thread::get_id();
        return out.str();
    };
    engine.Use(http::NonBlocking([&](Context& c) {
        c.Set("check", id());
        // Runs the rest of the chain from inside this step. The stored id is therefore in place
        // when the route's handler reads it.
        c.Next();
    }));
    engine.GET("/memory", http::NonBlocking([&](Context& c) {
        c.String(200, *c.Get<std::string>("check") + " " + id());
    }));
    engine.GET("/database", [&](Context& c) { c.String(200, *c.Get<std::string>("check") + " " + id()); });
    http::ServerOptions o = LocalOptions();
    // Each request below opens its own connection. With a single I/O thread both connections share
    // it, so the ids from two requests can be compared.
    o.io_threads = 1;
    o.worker_threads = 2;
    Running server(engine, o);
    auto threads = [&](const char* path) {
        Answer a = Client().Do("GET", server.Url(path));
        EXPECT_EQ(a.status, 200) << a.error;
        // The answer holds two ids separated by a space: the thread of the shared check, then the
        // thread of the route's handler.
        std::istringstream in(a.body);
        std::pair<std::string, std::string> ids;
        in >> ids.first >> ids.second;
        return ids;
    };
    const auto memory = threads("/memory");
    const auto database = threads("/database");
    const std::string test_thread = id();
    EXPECT_EQ(memory.first, memory.second);
    EXPECT_EQ(database.first, memory.first) << "the check ran off the I/O thread";
    EXPECT_NE(database.second, memory.first) << "the blocking handler ran on the I/O thread";
    EXPECT_NE(memory.first, test_thread);
}

// Forms are bounded by their field count: a larger form is refused whole, and the handler sees why.
TEST(ServerLimits, FormFieldCount) {
    http::Engine engine;
    engine.POST("/form", [](Context& c) {
        const http::Values& form = c.PostFormValues();
        c.String(200, std::to_string(form.size()) + "|" + c.FormError());
    });
    http::ServerOptions o = LocalOptions();
    o.max_form_fields = 50;
    Running server(engine, o);
    auto form = [](int n, bool distinct) {
        std::string body;
        // Distinct names give f0=v&f1=v and so on, otherwise f=v&f=v, which shows whether repeated
        // names are counted one by one.
        for (int i = 0; i < n; ++i) body += (i ? "&" : "") + std::string("f") + (distinct ? std::to_string(i) : "") + "=v";
        return body;
    };
    // Fifty fields pass whether or not the names repeat, and the fifty-first empties the whole
    // form. The last body is cut at 4000 bytes, which leaves 587 whole fields and a lone "f",
    // still far above the limit.
    const struct {
        std::string body;
        std::string answer;
    } cases[] = {
        {form(50, true), "50|"},
        {form(50, false), "50|"},
        {form(51, true), "0|too many fields (more than 50)"},
        {form(240000, true).substr(0, 4000), "0|too many fields (more than 50)"},
    };
    for (const auto& tc : cases) {
        Answer a = Client().Do("POST", server.Url("/form"), {"Content-Type: application/x-www-form-urlencoded"},
                               &tc.body);
        EXPECT_EQ(a.body, tc.answer) << a.error;
    }
}

// ---- graceful stop and restart, with this test binary as the server process -------------------------------------

// Not a test: the server process the tests below start (this binary with --gtest_also_run_disabled_tests).
TEST(HttpChild, DISABLED_Serve) {
    // The first process has no LISTEN_FD and starts normally; a successor that inherits the
    // environment stops here. _Exit ends it at once, so the parent sees exactly status 3.
    if (std::getenv("LISTEN_FD") && std::getenv("HTTP_CHILD_SUCCESSOR_FAILS")) std::_Exit(3);
    http::Engine engine;
    engine.Use(http::Logger());
    // The pid tells the restart tests which process answered.
    engine.GET("/pid", [](Context& c) { c.String(200, std::to_string(::getpid())); });
    engine.GET("/slow", [](Context& c) {
        // Written straight to descriptor 1 and before the sleep, so the parent sees without
        // buffering delay that the request is inside the handler.
        std::string line = "slow begun\n";
        (void)!::write(1, line.data(), line.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(c.Query("ms"))));
        c.String(200, "slow done");
    });
    http::ServerOptions o;
    o.address = "127.0.0.1:0";
    o.worker_threads = 4;
    if (const char* ms = std::getenv("HTTP_CHILD_DRAIN_MS")) o.drain_timeout = std::chrono::milliseconds(std::atoi(ms));
    http::Server server(engine, o);
    std::string err = server.Listen();
    ASSERT_EQ(err, "");
    // ChildServer searches for this text and reads the port behind it, so the wording must match
    // on both sides.
    std::string line =
        "child listening on " + std::to_string(server.Port()) + " pid " + std::to_string(::getpid()) + "\n";
    (void)!::write(1, line.data(), line.size());
    // Blocks until the server stops. The reason is printed because the parent can only check it
    // through the output.
    std::string reason = server.Serve();
    line = "serve returned: " + reason + "\n";
    (void)!::write(1, line.data(), line.size());
    EXPECT_FALSE(reason.empty());
}

class ChildServer {
public:
    // /proc/self/exe is the running test binary, and the filter limits the new process to the
    // serving entry above.
    explicit ChildServer(std::map<std::string, std::string> env = {})
        : child_("/proc/self/exe", {"--gtest_filter=HttpChild.DISABLED_Serve", "--gtest_also_run_disabled_tests"},
                 fs::current_path(), env) {
        if (!child_.WaitFor("child listening on ", 20s)) throw std::runtime_error("child did not start: " + Output());
        std::string out = child_.Stdout();
        // 19 is the length of "child listening on "; stoi reads the digits and stops at the space
        // before "pid". The port stays valid after a restart, because the successor takes over the
        // same socket.
        port_ = static_cast<unsigned short>(std::stoi(out.substr(out.find("child listening on ") + 19)));
    }
    testsupport::Child& child() { return child_; }
    std::string Url(const std::string& p) const { return "http://127.0.0.1:" + std::to_string(port_) + p; }
    unsigned short port() const { return port_; }
    std::string Output() const { return child_.Stdout() + "\n--- stderr ---\n" + child_.Stderr(); }

private:
    testsupport::Child child_;
    unsigned short port_ = 0;
};

TEST(GracefulStop, SigtermLetsTheOpenRequestFinish) {
    ChildServer srv;
    Answer slow;
    std::thread t([&] {
        Client c;
        slow = c.Get(srv.Url("/slow?ms=1500"));
    });
    ASSERT_TRUE(srv.child().WaitFor("slow begun", 10s)) << srv.Output();
    // Sent only after the handler has reported that it began, so the request is certainly open
    // when the stop arrives.
    srv.child().Signal(SIGTERM);
    ASSERT_TRUE(srv.child().WaitFor("received SIGTERM", 10s, true)) << srv.Output();
    // No longer accepting: nobody else holds the socket, so a new connection is refused.
    int fd = Connect(srv.port());
    EXPECT_LT(fd, 0);
    if (fd >= 0) ::close(fd);
    // The other thread writes slow, so it may only be read after this join.
    t.join();
    EXPECT_EQ(slow.status, 200) << slow.error;
    EXPECT_EQ(slow.body, "slow done");
    // Tells the client not to send another request on a connection that is about to end.
    EXPECT_EQ(slow.headers["connection"], "close");
    EXPECT_EQ(srv.child().Wait(20s), 0) << srv.Output();
    EXPECT_NE(srv.child().Stdout().find("serve returned: server stopped on SIGTERM"), std::string::npos)
        << srv.Output();
}

TEST(GracefulStop, ConnectionsOpenPastTheDrainLimitAreClosed) {
    // A drain limit of 300 ms against a handler of 4000 ms, so the limit is reached long before
    // the answer exists.
    ChildServer srv(std::map<std::string, std::string>{{"HTTP_CHILD_DRAIN_MS", "300"}});
    Answer slow;
    std::thread t([&] {
        Client c;
        slow = c.Get(srv.Url("/slow?ms=4000"));
    });
    ASSERT_TRUE(srv.child().WaitFor("slow begun", 10s)) << srv.Output();
    srv.child().Signal(SIGINT);
    t.join();
    // The connection was cut before any status line, so the client has a transport error and no
    // status.
    EXPECT_EQ(slow.status, 0);
    EXPECT_NE(slow.error, "");
    // The process ends with status 0 once the sleeping handler returns (the server waits for its workers).
    EXPECT_EQ(srv.child().Wait(30s), 0) << srv.Output();
}

TEST(GracefulRestart, SighupHandsTheSocketOverWithoutFailedRequests) {
    ChildServer srv;
    const std::string old_pid = std::to_string(srv.child().pid());
    std::atomic<bool> stop{false};
    std::atomic<int> ok{0};
    std::mutex mu;
    std::vector<std::string> failures;
    std::set<std::string> pids;
    std::string last_pid;
    std::thread loop([&] {
        Client kept;
        for (int i = 0; !stop.load(); ++i) {
            Answer a;
            // Alternates between one kept connection and a new one each time: the first covers
            // connections the old process must give up, the second covers accepting during the
            // handover.
            if (i % 2 == 0) {
                a = kept.Get(srv.Url("/pid"));
            } else {
                Client fresh;
                a = fresh.Get(srv.Url("/pid"));
            }
            // Taken only after the request has finished, so the lock is never held during network
            // traffic.
            std::lock_guard l(mu);
            if (a.status != 200) {
                failures.push_back(std::to_string(i) + ": " + std::to_string(a.status) + " " + a.error);
            } else {
                ++ok;
                pids.insert(a.body);
                last_pid = a.body;
            }
        }
    });
    while (ok.load() < 200) std::this_thread::sleep_for(5ms);
    // By now 200 requests have succeeded, so the old pid is certain to be in the set.
    srv.child().Signal(SIGHUP);
    // The old process returns from serving after the successor reports that it accepts.
    EXPECT_EQ(srv.child().Wait(30s), 0) << srv.Output();
    // The old process has exited, so the 300 further answers awaited here can only come from its
    // successor.
    int at_exit = ok.load();
    while (ok.load() < at_exit + 300) std::this_thread::sleep_for(5ms);
    stop = true;
    loop.join();

    std::lock_guard l(mu);
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed, first: " << failures.front();
    EXPECT_EQ(pids.count(old_pid), 1u);
    EXPECT_EQ(pids.size(), 2u) << "expected answers from the old and exactly one new process";
    EXPECT_NE(last_pid, old_pid);
    std::string out = srv.Output();
    EXPECT_NE(out.find("serving the inherited listener"), std::string::npos) << out;

    // The successor holds the listener and, once our clients are gone, no connection of its predecessor.
    auto sockets = [&] {
        int n = 0;
        std::error_code ec;
        // The error code overload gives an empty iteration instead of an exception if the process
        // has gone, and the count is then 0.
        for (const auto& e : fs::directory_iterator("/proc/" + last_pid + "/fd", ec)) {
            std::error_code ec2;
            // rfind with position 0 is a prefix test: the descriptor links of sockets read
            // "socket:" followed by a number.
            if (fs::read_symlink(e.path(), ec2).string().rfind("socket:", 0) == 0) ++n;
        }
        return n;
    };
    // Closed client connections may take a moment to vanish from the successor, so this polls for
    // up to five seconds until only the listener is left.
    for (int i = 0; i < 500 && sockets() != 1; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(sockets(), 1);
    EXPECT_NE(out.find("serve returned: server restarted: successor pid " + last_pid), std::string::npos) << out;
}

}  // namespace

namespace {

TEST(GracefulRestart, FailedSuccessorLeavesTheOldProcessServing) {
    // The variable has no effect on the first process and makes just its successor exit.
    ChildServer srv(std::map<std::string, std::string>{{"HTTP_CHILD_SUCCESSOR_FAILS", "1"}});
    const std::string pid = std::to_string(srv.child().pid());
    srv.child().Signal(SIGHUP);
    // This message shows that the restart has already failed, so the request below tests the state
    // after the failure.
    ASSERT_TRUE(srv.child().WaitFor("ended before serving (exit status 3); still serving", 20s, true)) << srv.Output();
    Client c;
    Answer a = c.Get(srv.Url("/pid"));
    EXPECT_EQ(a.status, 200) << a.error;
    // The same pid shows that the old process answered by itself.
    EXPECT_EQ(a.body, pid);
    // A failed restart must not spoil a later stop: the process still has to end with status 0.
    srv.child().Signal(SIGTERM);
    EXPECT_EQ(srv.child().Wait(20s), 0) << srv.Output();
}

}  // namespace
