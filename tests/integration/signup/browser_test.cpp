#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "service/customer/signup_service.h"
#include "signup_env.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The pages in headless Chromium: a refused token, land (redirected), ask for a code, register, see the connection
// string, and land again.
TEST(SignUpPages, RegisterThroughTheBrowserAndConnect) {
    ASSERT_TRUE(fs::exists("/usr/bin/chromium")) << "chromium is missing: run scripts/install-deps";
    const fs::path peers = fs::path(SOURCE_DIR) / "tests" / "peers" / "node_modules";
    ASSERT_TRUE(fs::exists(peers / "playwright-core")) << "playwright-core is missing: run scripts/npm-test-tools";

    signup::Env env;
    env.InsertPrivilegeTemplate();
    const std::string token = env.prefix() + "web";
    const std::string customer = "cust-" + token;
    const std::string email = env.prefix() + "@browser.test";
    const nlohmann::json args = {{"server", env.Url("")},
                                 {"mailPeer", env.mail().Url()},
                                 {"awsPeer", env.aws().Url()},
                                 {"token", token},
                                 {"customer", customer},
                                 {"email", email},
                                 {"username", "web user"},
                                 {"password", "Br0wser 'pw'"},
                                 {"consoleUrl", env.options().console_url},
                                 {"shots", std::getenv("SIGNUP_SHOTS") ? std::getenv("SIGNUP_SHOTS") : ""}};
    testsupport::Child node("/usr/bin/node",
                            {(fs::path(SOURCE_DIR) / "tests/browser/signup-page.js").string(), args.dump()},
                            fs::path(SOURCE_DIR), {{"NODE_PATH", peers.string()}});
    const int status = node.Wait(180s);
    ASSERT_EQ(status, 0) << node.Stdout() << node.Stderr() << env.ServerOutput();
    EXPECT_NE(node.Stdout().find("signup-page: ok"), std::string::npos) << node.Stdout();

    // What the page registered is real: the mailed connection string connects to the new database.
    const std::string login = customer + "_web user";
    EXPECT_EQ(env.pg().One("SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = $1", {login}), login);
    const auto mails = env.Mails();
    ASSERT_FALSE(mails.empty());
    const std::string dsn = signup::Field(mails.back()["HtmlBody"], "Pg Dsn:");
    signup::Pg tenant(dsn);
    EXPECT_EQ(tenant.One("SELECT current_user"), login);
}

}  // namespace
