/*
 * Drives net::Send against a loopback peer and checks both what comes back and what went out. A
 * table of cases runs through one parameterised body that expects either an answer or an error of
 * a given kind. The body, file-range and GET tests go through Echo, which rebuilds the request as
 * the peer saw it from the peer's reply. The tests share one peer held in a static pointer, so the
 * suite set-up has to run before any address is built.
 */
#include "platform/net/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "integration/cloud_peers/peers.h"
#include "platform/text/text.h"

// The outgoing HTTP client against tests/peers/http-peer.js on loopback.

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

class HttpClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The set-up runs once for each suite, and HttpClientCase inherits it. The null check lets
        // the second suite use the peer the first one started.
        if (!peer_) peer_ = new peers::Peer("http-peer.js", {});
    }
    // The path must begin with a slash, since it is appended to the peer's address as it stands.
    static std::string Url(const std::string& path) { return peer_->url() + path; }

    static peers::Peer* peer_;
};

peers::Peer* HttpClient::peer_ = nullptr;

// Takes either outcome, so assertions can print it without knowing whether the call succeeded. The
// error is read only when there is no answer.
std::string Describe(const net::HttpResult& r) {
    if (r) return "HTTP " + std::to_string(r->status);
    return std::string(net::ErrorKindName(r.error().kind)) + ": " + r.error().message;
}

// ---- one request, one expected outcome ------------------------------------------------------------------------

struct Case {
    // Becomes part of the test's name in googletest, so it must be unique in the table and made of
    // characters valid in an identifier.
    const char* name;
    std::string method = "GET";
    std::string target;  // a path on the peer, "<refused>" for a port nobody listens on, or a whole address
    net::HttpOptions options = {};
    std::optional<net::ErrorKind> error = {};  // none: an answer is expected
    long status = 0;                           // of the answer, or the one seen before the failure
    std::string body = {};
    net::Headers headers = {};             // each must be among the answer's
    std::vector<std::string> absent = {};  // header names that must not be there
};

net::HttpOptions Cap(std::size_t bytes) { return {.max_body_bytes = bytes}; }

// The size cases sit on both sides of the limit: 1000 bytes pass a cap of 1000 and 1001 do not.
// Failures over the cap carry status 200 because the answer had begun before its body grew too
// long. Timeout, refused and malformed cases keep status 0, as no answer was seen.
const Case kCases[] = {
    {.name = "AnswerWithHeaders",
     .target = "/headers",
     .status = 201,
     .body = "made",
     .headers =
         {{"x-trace-id", "abc-123"}, {"content-type", "text/plain"}, {"set-cookie", "a=1"}, {"set-cookie", "b=2"}},
     .absent = {"link", "X-Trace-ID"}},  // the interim answer's header; no name keeps its case
    {.name = "ErrorStatusIsAnAnswer", .target = "/nowhere", .status = 404, .body = "no such route"},
    {.name = "HeadHasHeadersOnly",
     .method = "HEAD",
     .target = "/bytes/100",
     .status = 200,
     .body = "",
     .headers = {{"content-length", "100"}}},
    {.name = "BodyOfExactlyTheCap",
     .target = "/bytes/1000",
     .options = Cap(1000),
     .status = 200,
     .body = std::string(1000, 'x')},
    {.name = "BodyOneByteOverTheCap",
     .target = "/bytes/1001",
     .options = Cap(1000),
     .error = net::ErrorKind::BodyTooLarge,
     .status = 200},
    {.name = "ChunkedBodyOverTheCap",
     .target = "/chunked/5000",
     .options = Cap(4096),
     .error = net::ErrorKind::BodyTooLarge,
     .status = 200},
    {.name = "CompressedBodyIsDecoded",
     .target = "/gzip/5000",
     .options = Cap(5000),
     .status = 200,
     .body = std::string(5000, 'z')},
    {.name = "CapCountsDecodedBytes",
     .target = "/gzip/100000",
     .options = Cap(10000),
     .error = net::ErrorKind::BodyTooLarge,
     .status = 200},
    {.name = "PeerThatNeverAnswers",
     .target = "/silent",
     .options = {.timeout = 500ms},
     .error = net::ErrorKind::Timeout},
    {.name = "RefusedPort", .target = "<refused>", .error = net::ErrorKind::Connect},
    {.name = "OnlyHttpSchemes", .target = "file:///etc/hostname", .error = net::ErrorKind::Transport},
    {.name = "MalformedAddress", .target = "http://[::1", .error = net::ErrorKind::Transport},
};

class HttpClientCase : public HttpClient, public ::testing::WithParamInterface<Case> {};

// Turns the target into an address, sends once, then follows one of two paths: the error path
// checks kind, message and status and returns, the other checks the answer.
TEST_P(HttpClientCase, Outcome) {
    const Case& c = GetParam();
    net::HttpRequest request{.method = c.method, .url = c.target};
    if (c.target == "<refused>") {
        // The port is picked when the case runs, because the table is built before a free one can
        // be known. A target matching neither form, such as a file address, is sent unchanged.
        request.url = "http://127.0.0.1:" + std::to_string(testsupport::FreePort()) + "/";
    } else if (c.target.starts_with("/")) {
        request.url = Url(c.target);
    }

    // The steady clock is not moved by changes to the system time, so the measured span is real.
    const auto start = std::chrono::steady_clock::now();
    net::HttpResult r = net::Send(request, c.options);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the call must end within its limits";

    if (c.error) {
        // This has to stop the test on an unexpected answer, since the lines below read the error
        // that only a failed result holds.
        ASSERT_FALSE(r) << Describe(r);
        EXPECT_EQ(net::ErrorKindName(r.error().kind), net::ErrorKindName(*c.error)) << r.error().message;
        EXPECT_FALSE(r.error().message.empty());
        EXPECT_EQ(r.error().status, c.status);
        return;
    }
    ASSERT_TRUE(r) << Describe(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, c.body);
    for (const auto& h : c.headers) {
        // Name and value are matched together and exactly. The two set-cookie entries must
        // therefore both survive as separate headers, neither joined nor overwritten.
        EXPECT_NE(std::find(r->headers.begin(), r->headers.end(), h), r->headers.end()) << h.first << ": " << h.second;
        std::string upper = h.first;
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_NE(r->Header(upper), "") << "lookups ignore case: " << upper;
    }
    for (const auto& name : c.absent) {
        // This comparison keeps case, unlike the lookup above: x-trace-id must be present while
        // X-Trace-ID must not appear among the stored names.
        for (const auto& [n, v] : r->headers) EXPECT_NE(n, name) << v;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpClientCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- what the peer received ------------------------------------------------------------------------------------

struct Echoed {
    std::string method;
    json headers;
    std::string body;
};

// The peer returns the method and the headers it received in two answer headers, and the body as
// the answer's body. The 4 MiB cap leaves room for the largest body sent here, a little over 2
// MiB.
Echoed Echo(const net::HttpRequest& request) {
    net::HttpResult r = net::Send(request, {.max_body_bytes = 4 * 1024 * 1024});
    // Throws because googletest's fatal assertions cannot be used in a function that returns a
    // value. The exception fails the calling test.
    if (!r || r->status != 200) throw std::runtime_error("echo failed: " + Describe(r));
    return {r->Header("x-echo-method"), json::parse(r->Header("X-Echo-Headers")), std::move(r->body)};
}

// Every byte value, NULs included, over 2 MiB: past the size at which curl would ask for 100-continue.
std::string BinaryBody() {
    std::string body(2 * 1024 * 1024 + 7, '\0');
    // 131 is odd, so each full block of 256 bytes holds every value once. Adding i / 256 shifts
    // the pattern from block to block: byte 0 is 0 and byte 256 is 1, so swapped neighbours are
    // noticed.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131 + i / 256) & 0xff);
    return body;
}

struct BodyCase {
    const char* method;
    std::string body;
    net::Headers headers;
    const char* content_type;  // as the peer must see it; nullptr: none
};

TEST_F(HttpClient, RequestBodiesArriveIntact) {
    const std::string binary = BinaryBody();
    const BodyCase cases[] = {
        {"POST",
         binary,
         {{"Content-Type", "application/octet-stream"}, {"X-Custom", "v1"}},
         "application/octet-stream"},
        {"PUT", binary, {{"Content-Type", "application/octet-stream"}}, "application/octet-stream"},
        {"PATCH", R"({"a":1})", {{"content-type", "application/json"}}, "application/json"},
        // A custom method without a content type must not go out as a form.
        {"PUT", "", {{"X-aws-ec2-metadata-token-ttl-seconds", "21600"}}, nullptr},
        {"DELETE", "gone", {}, nullptr},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " of " + std::to_string(c.body.size()) + " bytes");
        Echoed e = Echo({.method = c.method, .url = Url("/echo"), .headers = c.headers, .body = c.body});
        EXPECT_EQ(e.method, c.method);
        // Compared inside EXPECT_TRUE so that a mismatch prints a size and not two megabytes of
        // binary data.
        EXPECT_TRUE(e.body == c.body) << "the body changed on the way, " << e.body.size() << " bytes arrived";
        // The default turns a missing header into a plain mismatch. The empty PUT must still
        // announce a length of 0.
        EXPECT_EQ(e.headers.value("content-length", ""), std::to_string(c.body.size()));
        EXPECT_EQ(e.headers.value("content-type", "(none)"), c.content_type ? c.content_type : "(none)");
        EXPECT_FALSE(e.headers.contains("expect")) << e.headers.dump();
        for (const auto& [name, value] : c.headers) {
            EXPECT_EQ(e.headers.value(text::AsciiLower(name), ""), value) << name;
        }
    }
}

// A body around a stretch of a file (a form upload): the bytes go out in order without the file being read whole.
TEST_F(HttpClient, FileBodiesArriveIntact) {
    const std::string binary = BinaryBody();
    const std::string path = ::testing::TempDir() + "/http_client_body.bin";
    {
        // The inner scope closes the stream, which flushes the file before the client reads it.
        std::ofstream out(path, std::ios::binary);
        out << binary;
    }
    struct FileCase {
        const char* method;
        std::string head, tail;
        std::uint64_t offset, length;
    };
    // The third case sends file bytes 1000 to 70999 between two letters, 70002 bytes in all. The
    // last has an empty range, which must give an empty body and not the rest of the file.
    const FileCase cases[] = {
        {"PUT", "", "", 0, binary.size()},
        {"POST", "--b\r\nheader\r\n\r\n", "\r\n--b--\r\n", 0, binary.size()},
        {"POST", "x", "y", 1000, 70000},
        {"PUT", "", "", 5, 0},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " offset " + std::to_string(c.offset) + " length " +
                     std::to_string(c.length));
        Echoed e = Echo({.method = c.method,
                         .url = Url("/echo"),
                         .headers = {{"Content-Type", "application/octet-stream"}},
                         .body = c.head,
                         .body_file = net::FileRange{path, c.offset, c.length},
                         .body_suffix = c.tail});
        const std::string want = c.head + binary.substr(c.offset, c.length) + c.tail;
        EXPECT_EQ(e.method, c.method);
        EXPECT_TRUE(e.body == want) << e.body.size() << " bytes arrived, " << want.size() << " sent";
        EXPECT_EQ(e.headers.value("content-length", ""), std::to_string(want.size()));
    }

    // A range past the file's end and a missing file fail the call instead of sending a short body.
    net::HttpResult shorter =
        net::Send({.method = "PUT", .url = Url("/echo"), .body_file = net::FileRange{path, binary.size() - 10, 20}});
    // The range starts 10 bytes before the end and asks for 20, so the file runs out halfway.
    ASSERT_FALSE(shorter);
    EXPECT_NE(shorter.error().message.find("ended before"), std::string::npos) << shorter.error().message;
    net::HttpResult missing =
        net::Send({.method = "PUT", .url = Url("/echo"), .body_file = net::FileRange{path + ".none", 0, 1}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, net::ErrorKind::Transport);
    std::remove(path.c_str());
}

// A connect-to entry sends the call to the peer while the request keeps the name it was made for.
TEST_F(HttpClient, ConnectToKeepsTheHostName) {
    // The last colon is the one before the port; an earlier one belongs to the scheme.
    const std::string port = peer_->url().substr(peer_->url().rfind(':') + 1);
    net::HttpOptions options;
    // The entry reads as host, port, host to connect to, port to connect to. Port 80 is what an
    // http address without a port uses, and names under .invalid are reserved never to resolve.
    options.connect_to = {"bucket.store.invalid:80:127.0.0.1:" + port};
    net::HttpResult r = net::Send({.url = "http://bucket.store.invalid/echo"}, options);
    ASSERT_TRUE(r) << Describe(r);
    EXPECT_EQ(json::parse(r->Header("X-Echo-Headers")).value("host", ""), "bucket.store.invalid");

    // Without it the name does not resolve; an entry for another port changes nothing.
    options.connect_to = {"bucket.store.invalid:81:127.0.0.1:" + port};
    net::HttpResult unresolved = net::Send({.url = "http://bucket.store.invalid/echo"}, options);
    ASSERT_FALSE(unresolved);
    EXPECT_EQ(unresolved.error().kind, net::ErrorKind::Connect) << Describe(unresolved);
}

TEST_F(HttpClient, GetSendsNoBody) {
    Echoed e = Echo({.url = Url("/echo"), .body = "ignored"});
    EXPECT_EQ(e.method, "GET");
    EXPECT_EQ(e.body, "");
    EXPECT_FALSE(e.headers.contains("content-length"));
}

TEST_F(HttpClient, ManyThreadsAtOnce) {
    constexpr int kThreads = 8, kCalls = 10;
    // Each thread appends only to its own element and the vector is never resized, so no lock is
    // needed. The texts are read after the joins.
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kCalls; ++i) {
                // The text is different for every call, so an answer delivered to the wrong thread
                // shows up as a mismatch.
                const std::string body = "thread " + std::to_string(t) + " call " + std::to_string(i);
                net::HttpResult r = net::Send({.method = "POST", .url = Url("/echo"), .body = body});
                if (!r || r->body != body) failures[t] += body + " -> " + Describe(r) + "; ";
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

}  // namespace
