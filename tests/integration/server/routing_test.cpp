#include <gtest/gtest.h>
#include <stdio.h>

#include "initialize/router.h"
#include "integration/server/server_fixture.h"

namespace {

using srvtest::Output;
using srvtest::ServerDir;
using testsupport::HttpAnswer;
using namespace std::chrono_literals;

// One server for the read-only routing cases: they make no change that another case could see.
class Routing : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new ServerDir();
        child_ = dir_->Start().release();
        ASSERT_TRUE(dir_->WaitServing(*child_)) << Output(*child_);
    }
    static void TearDownTestSuite() {
        delete child_;
        delete dir_;
        child_ = nullptr;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(child_, nullptr); }

    static HttpAnswer Do(const std::string& method, const std::string& path, std::vector<std::string> headers = {}) {
        return srvtest::Request(method, dir_->Url(path), std::move(headers));
    }
    // Standard output is written in batches: a request to a unique path, and waiting for its log line, guarantees
    // that every line printed before it has arrived.
    static bool SettleStdout() {
        static int n = 0;
        const std::string path = "/settle-" + std::to_string(++n);
        Do("GET", path);
        return child_->WaitFor(path + "\"", std::chrono::seconds(5));
    }

    static ServerDir* dir_;
    static testsupport::Child* child_;
};
ServerDir* Routing::dir_ = nullptr;
testsupport::Child* Routing::child_ = nullptr;

struct RouteCase {
    const char* method;
    const char* path;
    long status;
    const char* body;      // exact body when set
    const char* location;  // Location header when set
};

TEST_F(Routing, AnswersByTable) {
    const RouteCase cases[] = {
        {"GET", "/no/such/path", 404, "404 page not found", nullptr},
        {"POST", "/no/such/path", 404, "404 page not found", nullptr},
        // Paths are case-sensitive.
        {"GET", "/Form-Generator/a.html", 404, "404 page not found", nullptr},
        {"GET", "/form-generator/A.html", 404, "404 page not found", nullptr},
        {"GET", "/Uploads/file/x.txt", 404, "404 page not found", nullptr},
        // Pages: files only, GET and HEAD only.
        {"GET", "/form-generator/a.html", 200, "<p>form page</p>\n", nullptr},
        {"HEAD", "/form-generator/a.html", 200, "", nullptr},
        {"GET", "/form-generator/sub/b.js", 200, "var b = 1;\n", nullptr},
        {"GET", "/form-generator/", 404, "404 page not found", nullptr},
        {"GET", "/form-generator/sub/", 404, "404 page not found", nullptr},
        {"GET", "/form-generator/missing.html", 404, "404 page not found", nullptr},
        {"POST", "/form-generator/a.html", 404, "404 page not found", nullptr},
        {"DELETE", "/form-generator/a.html", 404, "404 page not found", nullptr},
        // Stored files: GET and HEAD, directories listed.
        {"GET", "/uploads/file/x.txt", 200, "stored file\n", nullptr},
        {"HEAD", "/uploads/file/x.txt", 200, "", nullptr},
        {"GET", "/uploads/file/sub/y.txt", 200, "nested\n", nullptr},
        {"POST", "/uploads/file/x.txt", 404, "404 page not found", nullptr},
        // Trailing-slash redirects: the tree's prefix itself is redirected by the router (301 for GET, 307 for other
        // methods), a directory without its slash and a file with one by the file server.
        {"GET", "/form-generator", 301, nullptr, "/form-generator/"},
        {"HEAD", "/form-generator", 307, nullptr, "/form-generator/"},
        {"GET", "/uploads/file", 301, nullptr, "/uploads/file/"},
        {"HEAD", "/uploads/file", 307, nullptr, "/uploads/file/"},
        {"POST", "/uploads/file", 404, "404 page not found", nullptr},
        {"GET", "/uploads/file/sub", 301, nullptr, "./sub/"},
        {"GET", "/uploads/file/x.txt/", 301, nullptr, "../x.txt"},
        {"GET", "/form-generator/sub", 301, nullptr, "./sub/"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string(tc.method) + " " + tc.path);
        HttpAnswer a = Do(tc.method, tc.path);
        ASSERT_TRUE(a.error.empty()) << a.error;
        EXPECT_EQ(a.status, tc.status);
        if (tc.body) {
            EXPECT_EQ(a.body, tc.body);
        }
        if (tc.location) {
            EXPECT_EQ(a.headers["location"], tc.location);
        }
        if (tc.status == 404) {
            EXPECT_EQ(a.headers["content-type"].rfind("text/plain", 0), 0u);
        }
    }
    // HEAD announces the length GET sends.
    EXPECT_EQ(Do("HEAD", "/form-generator/a.html").headers["content-length"], "17");
    EXPECT_EQ(Do("HEAD", "/uploads/file/x.txt").headers["content-length"], "12");
}

TEST_F(Routing, StoredFilesDirectoryIsNotListedByDefault) {
    for (const char* path : {"/uploads/file/", "/uploads/file/sub/"}) {
        SCOPED_TRACE(path);
        HttpAnswer a = Do("GET", path);
        ASSERT_TRUE(a.error.empty()) << a.error;
        EXPECT_EQ(a.status, 404);
        EXPECT_EQ(a.body.find("x.txt"), std::string::npos) << a.body;
    }
    // The files themselves are still served to anyone.
    EXPECT_EQ(Do("GET", "/uploads/file/x.txt").body, "stored file\n");
    EXPECT_EQ(Do("GET", "/uploads/file/sub/y.txt").body, "nested\n");
}

TEST(Server, StoredFilesDirectoryIsListedWhenTheSettingSaysSo) {
    ServerDir dir(srvtest::Overrides{{"local.list-files", "true"}});
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    for (const char* path : {"/uploads/file/", "/uploads/file/sub/"}) {
        SCOPED_TRACE(path);
        HttpAnswer a = srvtest::Get(dir.Url(path));
        ASSERT_EQ(a.status, 200) << a.error;
        EXPECT_EQ(a.headers["content-type"].rfind("text/html", 0), 0u);
        if (std::string(path) == "/uploads/file/") {
            EXPECT_NE(a.body.find("x.txt"), std::string::npos) << a.body;
            EXPECT_NE(a.body.find("sub/"), std::string::npos) << a.body;
        } else {
            EXPECT_NE(a.body.find("y.txt"), std::string::npos) << a.body;
        }
    }
}

TEST_F(Routing, StaticTreesStayInsideTheirDirectory) {
    // Raw bytes: a client would normalise the dots away before sending.
    for (const char* target : {"/form-generator/../../config.yaml", "/uploads/file/../../config.yaml",
                               "/form-generator/%2e%2e/%2e%2e/config.yaml", "/uploads/file/..%2f..%2fconfig.yaml"}) {
        SCOPED_TRACE(target);
        auto a = srvtest::RawHttp(dir_->port(),
                                  std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_NE(a.status, 200) << a.head;
        EXPECT_NE(a.status, 0) << a.error;
    }
}

// The language step notices a changed language setting at the first request it runs for; stored files never pass it.
TEST(Server, StoredFilesSkipTheLanguageMiddleware) {
    ServerDir dir;
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    dir.WriteConfig({{"language.language", "zh"}});
    ASSERT_TRUE(child->WaitFor("config file changed: ", 10s)) << Output(*child);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(srvtest::Get(dir.Url("/uploads/file/x.txt")).status, 200);
    // The page request after them is the first to see the new setting.
    ASSERT_EQ(srvtest::Get(dir.Url("/form-generator/a.html")).status, 200);
    ASSERT_TRUE(child->WaitFor("\"/form-generator/a.html\"", 5s)) << Output(*child);
    const std::string out = child->Stdout();
    const auto change = out.find("Changing language from: en to zh\r\n");
    ASSERT_NE(change, std::string::npos) << Output(*child);
    EXPECT_GT(change, out.rfind("\"/uploads/file/x.txt\"")) << Output(*child);
}

TEST_F(Routing, HeaderSizeLimit) {
    const std::string request =
        "GET /form-generator/a.html HTTP/1.1\r\nHost: "
        "x\r\nConnection: close\r\nX-Big: ";
    // 60 KiB fits under the 64 KiB limit of the header block.
    auto fits = srvtest::RawHttp(dir_->port(), request + std::string(60 * 1024, 'a') + "\r\n\r\n");
    EXPECT_EQ(fits.status, 200) << fits.error << "\n" << fits.head;
    // 65 KiB, 900 KiB: 431, or the connection closed; never served.
    for (std::size_t kib : {65u, 900u}) {
        SCOPED_TRACE(kib);
        auto big = srvtest::RawHttp(dir_->port(), request + std::string(kib * 1024, 'a') + "\r\n\r\n");
        EXPECT_TRUE(big.status == 431 || (big.status == 0 && !big.error.empty()))
            << "status " << big.status << " error " << big.error << "\n"
            << big.head;
    }
    // Header lines split the same 900 KiB.
    std::string many = request + "1\r\n";
    for (int i = 0; i < 900; ++i) many += "X-H" + std::to_string(i) + ": " + std::string(1000, 'b') + "\r\n";
    auto split = srvtest::RawHttp(dir_->port(), many + "\r\n");
    EXPECT_TRUE(split.status == 431 || (split.status == 0 && !split.error.empty()))
        << "status " << split.status << " error " << split.error;
    // Still serving afterwards.
    EXPECT_EQ(Do("GET", "/form-generator/a.html").status, 200);
}

// --- language switching (own server: the expected lines depend on every request before them) ----------------

// Two clients at once, each with its own Accept-Language, over and over: every answer is in its own client's
// language, and no request prints a language line.
TEST(Server, ConcurrentClientsAreEachAnsweredInTheirOwnLanguage) {
    ServerDir dir;
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    auto client = [&](const std::string& language, const std::string& expected) {
        int wrong = 0;
        for (int i = 0; i < 150; ++i) {
            testsupport::HttpRequest r;
            r.method = "POST";
            r.url = dir.Url("/init/checkdb");
            r.headers = {"Accept-Language: " + language};
            const auto a = testsupport::Http(r);
            if (a.status != 200 || a.body.find("\"msg\":\"" + expected + "\"") == std::string::npos) {
                ADD_FAILURE() << language << ": " << a.status << " " << a.body << a.error;
                if (++wrong > 3) break;
            }
        }
    };
    std::thread zh([&] { client("zh", "前往初始化数据库"); });
    std::thread ar([&] { client("ar", "انتقل إلى تهيئة قاعدة البيانات"); });
    client("en", "Go to database initialisation");
    zh.join();
    ar.join();
    ASSERT_EQ(srvtest::Get(dir.Url("/settle-language")).status, 404);
    ASSERT_TRUE(child->WaitFor("\"/settle-language\"", 5s)) << Output(*child);
    EXPECT_EQ(srvtest::Count(child->Stdout(), "Changing language"), 0u) << Output(*child);
}

// --- request log ----------------------------------------------------------------------------------------------------

// Request lines are written in batches: each still reaches standard output, including the last one before a stop.
TEST(Server, RequestLinesReachStandardOutputUpToTheStop) {
    ServerDir dir;
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    ASSERT_EQ(srvtest::Get(dir.Url("/form-generator/a.html?q=1")).status, 200);
    ASSERT_TRUE(child->WaitFor("\"/form-generator/a.html\"\n", 5s)) << Output(*child);
    {
        const std::string out = child->Stdout();
        const auto at = out.rfind("[HTTP] ", out.find("\"/form-generator/a.html\""));
        ASSERT_NE(at, std::string::npos) << Output(*child);
        const std::string line = out.substr(at, out.find('\n', at) - at);
        EXPECT_NE(line.find("| 200 |"), std::string::npos) << line;
        EXPECT_NE(line.find(" 127.0.0.1 | GET "), std::string::npos) << line;
    }

    // Answered, then stopped at once: the line may still be waiting in the batch when the stop arrives.
    ASSERT_EQ(srvtest::Get(dir.Url("/no/such/last-request")).status, 404);
    child->Signal(SIGTERM);
    ASSERT_EQ(child->Wait(15s), 0) << Output(*child);
    const std::string out = child->Stdout();
    const auto at = out.find("\"/no/such/last-request\"");
    ASSERT_NE(at, std::string::npos) << Output(*child);
    const auto start = out.rfind("[HTTP] ", at);
    ASSERT_NE(start, std::string::npos) << Output(*child);
    EXPECT_NE(out.substr(start, at - start).find("| 404 |"), std::string::npos) << Output(*child);
}

// --- configuration change while running -------------------------------------------------------------------------

// Sends requests until one prints the line of the language setting's change from `from` to `to`: proof that the
// running process took `to` from the file.
bool LanguageReadFromFile(const ServerDir& dir, testsupport::Child& child, const std::string& from,
                          const std::string& to) {
    const std::string line = "Changing language from: " + from + " to " + to + "\r\n";
    for (int i = 0; i < 100; ++i) {
        srvtest::Get(dir.Url("/form-generator/a.html"));
        if (child.WaitFor(line, 50ms)) return true;
    }
    return false;
}

TEST(Server, ConfigurationChangeIsPickedUp) {
    ServerDir dir;
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);

    // Rewritten in place.
    dir.WriteConfig({{"language.language", "zh"}, {"jwt.issuer", "changed-issuer"}});
    ASSERT_TRUE(child->WaitFor("config file changed: ", 10s)) << Output(*child);
    EXPECT_TRUE(LanguageReadFromFile(dir, *child, "en", "zh")) << Output(*child);
    {
        ASSERT_TRUE(child->WaitFor("config file changed: ", 5s)) << Output(*child);
        const std::string out = child->Stdout();
        auto at = out.find("config file changed: ");
        std::string line = out.substr(at, out.find('\n', at) - at);
        EXPECT_NE(line.find("config.yaml"), std::string::npos) << line;
    }

    // Replaced by an atomic rename.
    const std::size_t changes = srvtest::Count(child->Stdout(), "config file changed: ");
    dir.WriteConfig({{"language.language", "ar"}}, "config.yaml.new");
    ASSERT_EQ(::rename((dir.path() / "config.yaml.new").c_str(), (dir.path() / "config.yaml").c_str()), 0);
    bool more = false;
    for (int i = 0; i < 200 && !more; ++i) {
        more = srvtest::Count(child->Stdout(), "config file changed: ") > changes;
        if (!more) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(more) << "no change line after the rename" << Output(*child);
    EXPECT_TRUE(LanguageReadFromFile(dir, *child, "zh", "ar")) << Output(*child);

    // A broken rewrite keeps the previous content and the process serving.
    dir.Write("config.yaml", "language: [broken\n");
    ASSERT_TRUE(dir.WaitForLog("error", "error reading config file")) << Output(*child);
    EXPECT_EQ(srvtest::Get(dir.Url("/form-generator/a.html")).status, 200);

    child->Signal(SIGTERM);
    EXPECT_EQ(child->Wait(15s), 0) << Output(*child);
}

}  // namespace
