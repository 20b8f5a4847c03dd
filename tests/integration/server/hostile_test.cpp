// Hostile and mistaken clients against the real server binary, over real sockets, with small limits in the
// configuration so that every case ends in moments. Each table row is a request and what must be answered and left
// behind.
#include <gtest/gtest.h>

#include "integration/server/server_fixture.h"

namespace {

using srvtest::Output;
using srvtest::ServerDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

using srvtest::Dial;

void Send(int fd, const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
        ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<std::size_t>(n);
    }
}

// Everything received until the server closes; `closed` is false when the 10 s receive limit ran out first.
struct Received {
    std::string bytes;
    bool closed = false;
};
Received ReadToEnd(int fd) {
    Received r;
    char buf[8192];
    while (true) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            r.bytes.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        r.closed = n == 0 || errno == ECONNRESET;
        return r;
    }
}

Received Exchange(int port, const std::string& request) {
    int fd = Dial(port);
    if (fd < 0) return {};
    Send(fd, request);
    Received r = ReadToEnd(fd);
    ::close(fd);
    return r;
}

int StatusOf(const std::string& bytes) {
    return bytes.rfind("HTTP/1.1 ", 0) == 0 && bytes.size() >= 12 ? std::atoi(bytes.substr(9, 3).c_str()) : 0;
}

long ProcStatusKb(int pid, const std::string& key) {
    std::string text = srvtest::ReadText("/proc/" + std::to_string(pid) + "/status");
    auto at = text.find(key + ":");
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + key.size() + 1);
}

std::size_t OpenDescriptors(int pid) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec); !ec && it != fs::end(it);
         it.increment(ec))
        ++n;
    return n;
}

std::size_t FilesIn(const fs::path& dir) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::end(it); it.increment(ec)) ++n;
    return n;
}

class Hostile : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new ServerDir({{"http.max-memory-body", "4096"},
                              {"http.max-upload-body", "1048576"},
                              {"http.body-timeout", "\"1s\""},
                              {"http.header-timeout", "\"1s\""},
                              {"http.max-connections", "30"},
                              {"http.max-header-fields", "20"},
                              {"http.max-form-fields", "50"}});
        fs::create_directories(dir_->path() / "tmp");
        child_ = dir_->Start({"-c", "config.yaml"}, {{"TMPDIR", (dir_->path() / "tmp").string()}}).release();
        ASSERT_TRUE(dir_->WaitServing(*child_)) << Output(*child_);
    }
    static void TearDownTestSuite() {
        delete child_;
        delete dir_;
    }
    void SetUp() override { ASSERT_NE(child_, nullptr); }
    static int Port() { return dir_->port(); }
    static int Pid() { return child_->pid(); }

    static ServerDir* dir_;
    static testsupport::Child* child_;
};
ServerDir* Hostile::dir_ = nullptr;
testsupport::Child* Hostile::child_ = nullptr;

const std::string kSmuggled = "GET /uploads/file/x.txt HTTP/1.1\r\nHost: x\r\n\r\n";

TEST_F(Hostile, FramingThatCouldSmuggleARequestIsRefused) {
    struct Case {
        const char* name;
        std::string head;  // request line and framing headers
        int status;        // the one answer
    };
    const std::string post = "POST /no/such HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
    char size_hex[16];
    std::snprintf(size_hex, sizeof size_hex, "%zx", kSmuggled.size());
    const std::string chunked_body = std::string(size_hex) + "\r\n" + kSmuggled + "\r\n0\r\n\r\n";
    const Case cases[] = {
        {"identity", post + "Transfer-Encoding: identity\r\n", 400},
        {"xchunked", post + "Transfer-Encoding: xchunked\r\n", 400},
        {"gzip", post + "Transfer-Encoding: gzip\r\n", 400},
        {"chunked then identity", post + "Transfer-Encoding: chunked, identity\r\n", 400},
        {"gzip then chunked", post + "Transfer-Encoding: gzip, chunked\r\n", 400},
        {"two fields", post + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", 400},
        {"length and chunked",
         post + "Content-Length: " + std::to_string(kSmuggled.size()) + "\r\nTransfer-Encoding: chunked\r\n", 400},
        {"differing lengths",
         post + "Content-Length: 0\r\nContent-Length: " + std::to_string(kSmuggled.size()) + "\r\n", 400},
        {"chunked on HTTP/1.0", "POST /no/such HTTP/1.0\r\nHost: x\r\nTransfer-Encoding: chunked\r\n", 400},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const bool chunked_framing = std::string(tc.name).find("chunked") != std::string::npos;
        Received r = Exchange(Port(), tc.head + "\r\n" + (chunked_framing ? chunked_body : kSmuggled));
        EXPECT_EQ(StatusOf(r.bytes), tc.status) << r.bytes;
        EXPECT_EQ(srvtest::Count(r.bytes, "HTTP/1.1 "), 1u) << "the body was taken for a request:\n" << r.bytes;
        EXPECT_EQ(r.bytes.find("stored file"), std::string::npos);
        EXPECT_TRUE(r.closed) << "the connection stayed open";
    }
    // Plain chunked framing is still read as one request with its body.
    Received ok = Exchange(Port(), post + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + chunked_body);
    EXPECT_EQ(StatusOf(ok.bytes), 404) << ok.bytes;
    EXPECT_EQ(srvtest::Count(ok.bytes, "HTTP/1.1 "), 1u) << ok.bytes;
}

TEST_F(Hostile, BodiesAreBoundedBeforeTheyAreRead) {
    const long rss_before = ProcStatusKb(Pid(), "VmRSS");
    struct Case {
        const char* name;
        std::string head;
        std::string body;  // what the client sends before reading the answer
        int status;
    };
    auto head = [](const std::string& type, const std::string& framing) {
        return "POST /base/send-code-email HTTP/1.1\r\nHost: x\r\nContent-Type: " + type + "\r\n" + framing + "\r\n";
    };
    std::string chunks;
    for (int i = 0; i < 8; ++i) chunks += "400\r\n" + std::string(1024, ' ') + "\r\n";
    const Case cases[] = {
        // Announced 300 MB: refused from the header alone, nothing read.
        {"json announced", head("application/json", "Content-Length: 300000000\r\n"), "{\"email\":", 413},
        {"form announced", head("application/x-www-form-urlencoded", "Content-Length: 300000000\r\n"), "a=", 413},
        {"no type announced", head("text/plain", "Content-Length: 5000\r\n"), "", 413},
        // Chunked: refused once the limit is passed.
        {"json chunked", head("application/json", "Transfer-Encoding: chunked\r\n"), chunks, 413},
        // Multipart has its own, larger limit.
        {"multipart announced", head("multipart/form-data; boundary=b", "Content-Length: 2000000\r\n"), "", 413},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Received r = Exchange(Port(), tc.head + tc.body);
        EXPECT_EQ(StatusOf(r.bytes), tc.status) << r.bytes;
        EXPECT_TRUE(r.closed);
    }
    // A multipart body under its limit but above the in-memory one is read (and answered by the route).
    const std::string part = "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f.bin\"\r\n\r\n" +
                             std::string(200000, 'z') + "\r\n--b--\r\n";
    Received up = Exchange(Port(),
                           "POST /no/such HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
                           "multipart/form-data; boundary=b\r\nContent-Length: " +
                               std::to_string(part.size()) + "\r\n\r\n" + part);
    EXPECT_EQ(StatusOf(up.bytes), 404) << up.bytes;

    // A client that leaves in the middle of an upload leaves no temporary file behind.
    int fd = Dial(Port());
    ASSERT_GE(fd, 0);
    Send(fd,
         "POST /no/such HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: "
         "1000000\r\n\r\n" +
             part.substr(0, 150000));
    const fs::path tmp = dir_->path() / "tmp";
    // Generous waits: a loaded machine may be slow to spool or to notice the client left.
    for (int i = 0; i < 1000 && FilesIn(tmp) == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(FilesIn(tmp), 1u) << "the body should have been spooled while it arrived";
    ::close(fd);
    for (int i = 0; i < 1000 && FilesIn(tmp) != 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(FilesIn(tmp), 0u);

    const long rss_after = ProcStatusKb(Pid(), "VmRSS");
    ASSERT_GT(rss_before, 0);
    EXPECT_LT(rss_after - rss_before, 32 * 1024)
        << "resident memory grew from " << rss_before << " to " << rss_after << " KiB";
}

TEST_F(Hostile, SlowAndNumerousClientsAreCut) {
    // Header fields: 20 at most.
    auto fields = [](int n) {
        std::string r = "GET /uploads/file/x.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
        for (int i = 0; i < n; ++i) r += "X-F" + std::to_string(i) + ": v\r\n";
        return r + "\r\n";
    };
    const struct {
        int fields;
        int status;
    } field_cases[] = {{10, 200}, {18, 200}, {40, 431}, {2000, 431}};
    for (const auto& tc : field_cases) {
        SCOPED_TRACE(tc.fields);
        EXPECT_EQ(StatusOf(Exchange(Port(), fields(tc.fields)).bytes), tc.status);
    }

    // A body that stops arriving: the connection is closed once the body limit (1 s) is out.
    const std::size_t fds_before = OpenDescriptors(Pid());
    std::vector<int> slow;
    for (int i = 0; i < 10; ++i) {
        int fd = Dial(Port());
        ASSERT_GE(fd, 0);
        Send(fd, "POST /no/such HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{");
        slow.push_back(fd);
    }
    for (int fd : slow) {
        Received r = ReadToEnd(fd);
        EXPECT_TRUE(r.closed) << "a stalled body kept its connection";
        EXPECT_EQ(r.bytes, "");
        ::close(fd);
    }

    // More connections than the limit (30): the excess is closed at once, the rest are served.
    std::vector<int> many;
    for (int i = 0; i < 60; ++i) {
        int fd = Dial(Port());
        if (fd >= 0) many.push_back(fd);
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(OpenDescriptors(Pid()), fds_before + 30 + 4);
    int refused = 0;
    for (int fd : many) {
        timeval tv{0, 200000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char c;
        if (::recv(fd, &c, 1, 0) == 0) ++refused;
    }
    EXPECT_GE(refused, 30 - 1);
    for (int fd : many) ::close(fd);
    for (int i = 0; i < 200 && OpenDescriptors(Pid()) > fds_before; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_LE(OpenDescriptors(Pid()), fds_before);
    EXPECT_EQ(StatusOf(Exchange(Port(), fields(0)).bytes), 200) << "not serving after the flood";
    // The refusals are reported, not once per connection.
    std::this_thread::sleep_for(100ms);
    EXPECT_GE(srvtest::Count(child_->Stderr(), "connection limit (30) reached"), 1u) << Output(*child_);
    EXPECT_LE(srvtest::Count(child_->Stderr(), "connection limit (30) reached"), 3u) << Output(*child_);
}

// A header that arrives more slowly than the header time (1 s here) is cut off when the time is out, whatever it
// has sent by then; a header block over 64 KiB is refused at once. Normal requests go on being served.
TEST_F(Hostile, HeadersMustArriveInTimeAndInBounds) {
    const std::string head = "GET /uploads/file/x.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    for (int clients = 0; clients < 3; ++clients) {
        int fd = Dial(Port());
        ASSERT_GE(fd, 0);
        // 60 header bytes, one each 100 ms: the whole header would take 6 s.
        std::string trickle = head;
        for (int i = 0; i < 10; ++i) trickle += "X-T" + std::to_string(i) + ": v\r\n";
        trickle += "\r\n";
        bool cut = false;
        for (char ch : trickle) {
            if (::send(fd, &ch, 1, MSG_NOSIGNAL) != 1) {
                cut = true;
                break;
            }
            char c;
            if (::recv(fd, &c, 1, MSG_DONTWAIT) == 0) {
                cut = true;
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        Received rest = ReadToEnd(fd);
        ::close(fd);
        EXPECT_TRUE(cut || rest.closed) << "the trickled header kept its connection";
        EXPECT_EQ(StatusOf(rest.bytes), 0) << "a header that arrived too slowly was answered: " << rest.bytes;
    }

    const std::string big = head + "X-Big: " + std::string(65 * 1024, 'a') + "\r\n\r\n";
    EXPECT_EQ(StatusOf(Exchange(Port(), big).bytes), 431);
    EXPECT_EQ(StatusOf(Exchange(Port(), head + "X-Fits: " + std::string(60 * 1024, 'a') + "\r\n\r\n").bytes), 200);
}

TEST_F(Hostile, StoredFilesAreNeitherSniffedNorRunInThisOrigin) {
    dir_->Write("uploads/file/page.html", "<html><script>alert(1)</script></html>");
    for (const char* path : {"/uploads/file/page.html", "/uploads/file/x.txt", "/uploads/file/sub/y.txt"}) {
        SCOPED_TRACE(path);
        auto a = srvtest::Get(dir_->Url(path));
        EXPECT_EQ(a.status, 200) << a.error;
        EXPECT_EQ(a.headers["x-content-type-options"], "nosniff");
        EXPECT_EQ(a.headers["content-security-policy"], "sandbox");
    }
    // Other static trees keep their answers as they were.
    EXPECT_EQ(srvtest::Get(dir_->Url("/form-generator/a.html")).headers.count("content-security-policy"), 0u);
}

}  // namespace
