// The browser console's static tree through the real binary, over a small built-looking folder: the redirect to the
// trailing slash, the index never cached, hashed assets cached for a year, missing files, paths that try to leave
// the folder, a folder missing at start and the setting that turns the tree off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "integration/server/server_fixture.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using srvtest::Get;
using srvtest::Output;
using srvtest::Q;
using srvtest::ServerDir;
using namespace std::chrono_literals;

constexpr const char* kIndex = "<!doctype html><title>console</title><script src=\"./assets/index-Bx9_k2-Q.js\">";
constexpr const char* kLongCache = "public, max-age=31536000, immutable";

// A server whose console folder is "console/" inside its working directory, beside a file that must stay private.
struct TreeServer {
    explicit TreeServer(srvtest::Overrides extra = {}) : dir(With(extra)) {
        dir.Write("console/index.html", kIndex);
        dir.Write("console/assets/index-Bx9_k2-Q.js", "console.log('app');\n");
        dir.Write("console/assets/index-Bx9_k2-Q.css", "body{}\n");
        dir.Write("console/assets/logo.svg", "<svg/>\n");
        dir.Write("console/assets/sub/deep-Bx9_k2-Q.js", "1\n");
        dir.Write("secret.txt", "not for visitors\n");
        fs::create_symlink(dir.path() / "secret.txt", dir.path() / "console" / "link.txt");
        child = dir.Start();
    }
    static srvtest::Overrides With(srvtest::Overrides extra) {
        srvtest::Overrides o = {{"system.console-dir", Q("console")}};
        o.insert(o.end(), extra.begin(), extra.end());
        return o;
    }
    ServerDir dir;
    std::unique_ptr<testsupport::Child> child;
};

TEST(ConsoleTree, ServesTheIndexAndAssetsWithTheirCacheLifetimes) {
    TreeServer s;
    ASSERT_TRUE(s.dir.WaitServing(*s.child)) << Output(*s.child);

    // The bare path sends the browser to the folder, so relative asset addresses resolve below it.
    auto bare = Get(s.dir.Url("/admin"));
    EXPECT_TRUE(bare.status == 301 || bare.status == 302) << bare.status;
    EXPECT_EQ(bare.headers["location"], "/admin/");

    auto index = Get(s.dir.Url("/admin/"));
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.body, kIndex);
    EXPECT_EQ(index.headers["cache-control"], "no-cache");
    EXPECT_NE(index.headers["content-type"].find("text/html"), std::string::npos);
    auto named = Get(s.dir.Url("/admin/index.html"));
    EXPECT_EQ(named.status, 200);
    EXPECT_EQ(named.headers["cache-control"], "no-cache");

    struct Case {
        const char* path;
        const char* cache;
        const char* type;
    };
    const std::vector<Case> cases = {
        {"/admin/assets/index-Bx9_k2-Q.js", kLongCache, "javascript"},
        {"/admin/assets/index-Bx9_k2-Q.css", kLongCache, "text/css"},
        // No content hash in the name, or not directly under assets/: it may change under the same address.
        {"/admin/assets/logo.svg", "no-cache", "image/svg+xml"},
        {"/admin/assets/sub/deep-Bx9_k2-Q.js", "no-cache", "javascript"},
    };
    for (const auto& c : cases) {
        auto a = Get(s.dir.Url(c.path));
        EXPECT_EQ(a.status, 200) << c.path;
        EXPECT_EQ(a.headers["cache-control"], c.cache) << c.path;
        EXPECT_NE(a.headers["content-type"].find(c.type), std::string::npos) << c.path << ": " << a.headers["content-type"];
        EXPECT_EQ(a.headers["x-content-type-options"], "nosniff") << c.path;
    }

    // The API is still the API.
    testsupport::HttpRequest check;
    check.method = "POST";
    check.url = s.dir.Url("/init/checkdb");
    EXPECT_EQ(testsupport::Http(check).status, 200);
}

TEST(ConsoleTree, MissingFilesAndPathsOutsideTheFolderAreNotFound) {
    TreeServer s;
    ASSERT_TRUE(s.dir.WaitServing(*s.child)) << Output(*s.child);
    for (const char* path : {"/admin/nope.js", "/admin/assets/index-AAAAAAAA.js", "/admin/assets/"}) {
        auto a = Get(s.dir.Url(path));
        EXPECT_EQ(a.status, 404) << path;
    }
    // Raw request lines, so that no client tidies the dots away first.
    for (const char* target : {"/admin/../secret.txt", "/admin/%2e%2e/secret.txt", "/admin/assets/..%2f..%2fsecret.txt",
                               "/admin/link.txt", "/admin/..%2fsecret.txt"}) {
        const std::string request =
            std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        const int fd = srvtest::Dial(s.dir.port());
        ASSERT_GE(fd, 0);
        std::string answer;
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buf[4096];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
        EXPECT_EQ(answer.find("not for visitors"), std::string::npos) << target << ":\n" << answer;
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), std::string::npos) << target << ":\n" << answer;
    }
}

TEST(ConsoleTree, AMissingFolderIsReportedOnceAndTheApiServes) {
    ServerDir dir({{"system.console-dir", Q("not-built-yet")}});
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    EXPECT_EQ(Get(dir.Url("/admin/")).status, 404);
    EXPECT_EQ(Get(dir.Url("/admin/")).status, 404);
    testsupport::HttpRequest check;
    check.method = "POST";
    check.url = dir.Url("/init/checkdb");
    EXPECT_EQ(testsupport::Http(check).status, 200);
    ASSERT_TRUE(dir.WaitForLog("warn", "console folder not found")) << dir.AllLogs();
    EXPECT_EQ(srvtest::Count(dir.Log("warn"), "console folder not found"), 1u) << dir.Log("warn");
    EXPECT_NE(dir.Log("warn").find("not-built-yet"), std::string::npos);

    // Built while the server runs: served without a restart.
    dir.Write("not-built-yet/index.html", kIndex);
    bool served = false;
    for (int i = 0; i < 40 && !served; ++i) {
        served = Get(dir.Url("/admin/")).status == 200;
        if (!served) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(served);
}

TEST(ConsoleTree, AnEmptyPathTurnsItOffAndAnotherPathMovesIt) {
    {
        TreeServer off({{"system.console-path", Q("")}});
        ASSERT_TRUE(off.dir.WaitServing(*off.child)) << Output(*off.child);
        EXPECT_EQ(Get(off.dir.Url("/admin/")).status, 404);
        EXPECT_EQ(off.dir.Log("warn").find("console folder"), std::string::npos);
    }
    TreeServer moved({{"system.console-path", Q("/ops/console/")}});
    ASSERT_TRUE(moved.dir.WaitServing(*moved.child)) << Output(*moved.child);
    EXPECT_EQ(Get(moved.dir.Url("/admin/")).status, 404);
    auto index = Get(moved.dir.Url("/ops/console/"));
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.body, kIndex);
    EXPECT_EQ(Get(moved.dir.Url("/ops/console/assets/index-Bx9_k2-Q.js")).headers["cache-control"], kLongCache);
}

TEST(ConsoleTree, APathThatIsNotAFolderPathStopsTheStart) {
    for (const char* path : {"/", "admin/", "/a/../b/", "/a b/", "//admin/"}) {
        ServerDir dir({{"system.console-path", Q(path)}});
        auto child = dir.Start();
        EXPECT_NE(child->Wait(20s), 0) << path << Output(*child);
        EXPECT_NE((child->Stdout() + child->Stderr()).find("system.console-path"), std::string::npos)
            << path << Output(*child);
    }
}

}  // namespace
