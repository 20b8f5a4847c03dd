// The browser console in headless Chromium (tests/browser/console/*.flow.js, driven by npm selenium-webdriver
// through Debian's chromedriver) against the real binary on a freshly seeded MariaDB console database, serving the
// built console (web/dist, scripts/build-web). One case per flow file; each case has a server and database of its
// own. Screenshots go to console-shots/ in the build folder (CONSOLE_SHOTS names another folder).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "integration/server/server_fixture.h"
#include "support/process.h"
#include "support/scratch_db.h"

namespace {

namespace fs = std::filesystem;
using dbtest::Kind;
using dbtest::ScratchDb;
using nlohmann::json;
using srvtest::Output;
using srvtest::Q;
using srvtest::ServerDir;
using testsupport::RequireEnv;
using namespace std::chrono_literals;

constexpr const char* kAdminPassword = "Console-admin-Pa55";

const fs::path kFlows = fs::path(SOURCE_DIR) / "tests" / "browser" / "console";
const fs::path kDist = fs::path(SOURCE_DIR) / "web" / "dist";

std::vector<std::string> FlowNames() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(kFlows, ec)) {
        const std::string file = e.path().filename().string();
        const std::string suffix = ".flow.js";
        if (file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(file.substr(0, file.size() - suffix.size()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A server with the console, set up through its own first-run route on a new MariaDB database, as an operator's
// first start leaves it.
class SeededConsole {
public:
    SeededConsole()
        : db_(Kind::MySQL, ScratchDb::NameOnly{}),
          dir_({{"system.init-admin-password", Q(kAdminPassword)},
                {"system.console-dir", Q(kDist.string())},
                {"system.reset-password", Q("Reset-Pa55-word")},
                // Pictures on this closed network come from the server itself: an unreachable address would be a
                // browser console error on every page.
                {"system.init-admin-avatar", Q("")},
                {"system.init-demo-avatar", Q("")},
                {"system.default-avatar", Q("")},
                // Four digits read reliably by OCR; the flows' deliberate refusals stay far below the throttle.
                {"captcha.key-long", "4"},
                {"captcha.img-width", "240"},
                {"captcha.img-height", "80"},
                {"login-throttle.max-failures", "50"}}) {}

    // Empty on success, otherwise what went wrong.
    std::string Start() {
        child_ = dir_.Start();
        if (!dir_.WaitServing(*child_)) return "server did not start" + Output(*child_);
        testsupport::HttpRequest r;
        r.method = "POST";
        r.url = dir_.Url("/init/initdb");
        r.headers = {"Content-Type: application/json", "Accept-Language: en"};
        r.body = json{{"dbType", "mysql"},
                      {"host", RequireEnv("MYSQL_HOST")},
                      {"port", RequireEnv("MYSQL_PORT")},
                      {"userName", RequireEnv("MYSQL_USER")},
                      {"password", RequireEnv("MYSQL_PASSWORD")},
                      {"dbName", db_.name()},
                      {"language", "en"}}
                     .dump();
        r.timeout_ms = 120000;
        const auto answer = testsupport::Http(r);
        if (answer.status != 200 || answer.body.find("\"code\":0") == std::string::npos)
            return "set-up failed: " + answer.body + Output(*child_);
        return {};
    }

    std::string Url(const std::string& path) const { return dir_.Url(path); }
    std::string ServerOutput() { return child_ ? Output(*child_) : std::string(); }

private:
    ScratchDb db_;
    ServerDir dir_;
    std::unique_ptr<testsupport::Child> child_;
};

class ConsoleFlow : public testing::TestWithParam<std::string> {};

TEST_P(ConsoleFlow, RunsInChromium) {
    ASSERT_TRUE(fs::exists("/usr/bin/chromium")) << "chromium is missing: run scripts/install-deps";
    ASSERT_TRUE(fs::exists("/usr/bin/chromedriver")) << "chromium-driver is missing: run scripts/install-deps";
    ASSERT_TRUE(fs::exists("/usr/bin/tesseract")) << "tesseract-ocr is missing: run scripts/install-deps";
    ASSERT_TRUE(fs::exists(kDist / "index.html")) << "the console is not built: run scripts/build-web";
    ASSERT_TRUE(fs::exists(fs::path(SOURCE_DIR) / "web/node_modules/selenium-webdriver"))
        << "selenium-webdriver is missing: run scripts/build-web";

    SeededConsole console;
    const std::string failed = console.Start();
    ASSERT_TRUE(failed.empty()) << failed;

    const char* shots_env = std::getenv("CONSOLE_SHOTS");
    const fs::path shots = shots_env ? fs::path(shots_env) : fs::current_path() / "console-shots";
    const json args = {{"server", console.Url("")},
                       {"consolePath", "/admin/"},
                       {"adminPassword", kAdminPassword},
                       {"shots", shots.string()}};
    testsupport::Child node("/usr/bin/node", {(kFlows / "harness.js").string(), GetParam(), args.dump()}, kFlows);
    const int status = node.Wait(300s);
    ASSERT_EQ(status, 0) << node.Stdout() << node.Stderr() << console.ServerOutput();
    EXPECT_NE(node.Stdout().find(GetParam() + ": ok"), std::string::npos) << node.Stdout();
}

INSTANTIATE_TEST_SUITE_P(Flows, ConsoleFlow, testing::ValuesIn(FlowNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
