// After the first-run set-up, in process with the real engine (token and policy steps included): the seeded
// administrator logs in with a captcha and calls private routes its seeded rules grant.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "initialize/router.h"
#include "config/loader.h"
#include "config/server.h"
#include "global/global.h"
#include "initialize/table_registry.h"
#include "model/system/request/sys_init.h"
#include "platform/captcha/store.h"
#include "platform/http/engine.h"
#include "platform/sql/database.h"
#include "service/system/sys_initdb.h"
#include "source/register.h"
#include "support/engine_call.h"
#include "support/test_assembly.h"
#include "router/handle.h"
#include "support/process.h"
#include "support/scratch_db.h"

namespace {

using dbtest::Kind;
using dbtest::ScratchDb;
using nlohmann::json;
using testsupport::RequireEnv;

// Prepares the process-wide state that set-up works on: a configuration file with its loader, the
// settings in memory, the message catalogues and the registered table and seed steps. Each
// database kind gets its own pass through SetUp and TearDown.
class FirstLogin : public testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        // The process id keeps concurrent runs of the binary apart. Both parameters use the same
        // name in turn, as TearDown removes the directory.
        dir_ = std::filesystem::temp_directory_path() / ("first-login-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the loader reads it.
        std::ofstream(dir_ / "config.yaml") << "jwt:\n  signing-key: before-setup\n";
        auto loader = std::make_shared<config::ConfigLoader>(dir_ / "config.yaml");
        // Read hands back a value only on failure.
        ASSERT_FALSE(loader->Read().has_value());
        global::SetConfigLoader(loader);
        global::UpdateConfig([](config::Server& s) {
            s.jwt.signing_key = "before-setup";
            s.jwt.expires_time = "1h";
            s.jwt.buffer_time = "10m";
            s.jwt.issuer = "test";
            s.system.use_multipoint = false;
            // Fixing the password here lets the test log in with it after the seed has run.
            s.system.init_admin_password = "First-Run-Pass-1";
        });
        ASSERT_EQ(testsupport::LoadCatalogues("en"), "");
        initialize::RegisterEnsureTables();
        source::RegisterSeedInitializers();
    }
    void TearDown() override {
        // There may be no handle when set-up failed early. An open one is closed before the global
        // pointer is cleared.
        if (auto db = global::PrimaryDB()) db->Close();
        global::SetPrimaryDB(nullptr);
        global::SetConfigLoader(nullptr);
        std::error_code ec;
        // The overload with an error code does not throw on a file system error, so clean-up
        // cannot hide the test's own result.
        std::filesystem::remove_all(dir_, ec);
    }

    std::filesystem::path dir_;
};

TEST_P(FirstLogin, TheSeededAdministratorLogsInAndCallsItsRoutes) {
    const bool my = GetParam() == Kind::MySQL;
    // Only a name is reserved, because InitDB has to create the database itself.
    ScratchDb db(GetParam(), ScratchDb::NameOnly{});
    model::system::request::InitDB rq;
    rq.DBType = my ? "mysql" : "pgsql";
    rq.Host = RequireEnv(my ? "MYSQL_HOST" : "PG_HOST");
    rq.Port = RequireEnv(my ? "MYSQL_PORT" : "PG_PORT");
    rq.UserName = RequireEnv(my ? "MYSQL_USER" : "PG_USER");
    rq.Password = RequireEnv(my ? "MYSQL_PASSWORD" : "PG_PASSWORD");
    rq.DBName = db.name();
    {
        // The lock is held for the whole of InitDB and released with this scope, before any route
        // is called.
        auto lock = testsupport::SystemServices().init_db_service.Lock();
        auto done = testsupport::SystemServices().init_db_service.InitDB(rq, "en");
        ASSERT_TRUE(done) << done.error().message;
    }
    EXPECT_NE(global::Config()->jwt.signing_key, "before-setup") << "a new signing key is drawn";

    auto engine = initialize::Routers();
    // Plants a known answer under a known id, which the login then quotes in place of reading a
    // picture.
    global::CaptchaStore().Set("first-login", "424242");
    auto login = testsupport::CallEngine(
        *engine, "POST", "/base/login",
        {{"username", "admin"}, {"password", "First-Run-Pass-1"}, {"captcha", "424242"}, {"captchaId", "first-login"}});
    // Stops here on a refused login, as the token read next would be missing.
    ASSERT_EQ(login.code, 0) << login.msg << login.data;
    const std::string token = login.data["token"].get<std::string>();
    EXPECT_EQ(login.data["user"]["authorityId"], 888);

    http::Values headers;
    headers.Add("x-token", token);
    auto menus = testsupport::CallEngine(*engine, "POST", "/menu/getMenu", json::object(), headers);
    ASSERT_EQ(menus.code, 0) << menus.msg;
    std::vector<std::string> roots;
    // Only the top level is collected; child menus are not visited.
    for (const auto& m : menus.data["menus"]) roots.push_back(m["name"].get<std::string>());
    // Role 888's top-level menus in their sort order (the external site link sorts first).
    ASSERT_EQ(roots.size(), 9u) << menus.data.dump();
    // Checks start at index 1 because the external link holds index 0.
    EXPECT_EQ(roots[1], "dashboard");
    EXPECT_EQ(roots[2], "superAdmin");

    auto apis = testsupport::CallEngine(*engine, "POST", "/api/getAllApis", json::object(), headers);
    ASSERT_EQ(apis.code, 0) << apis.msg;
    EXPECT_EQ(apis.data["apis"].size(), 93u);
    // The seeded texts are in the language of the set-up.
    EXPECT_EQ(apis.data["apis"][0]["description"], global::TranslateIn("en", "system.api.userLoginRequired"));
    // Without this check, a catalogue giving the same text in both languages would make the line
    // above prove nothing.
    EXPECT_NE(apis.data["apis"][0]["description"], global::TranslateIn("zh", "system.api.userLoginRequired"));

    // The set password, not any other, opens the account.
    global::CaptchaStore().Set("second-login", "434343");
    // A fresh captcha under its own id is correct here, so the password is the only wrong part of
    // the request.
    auto wrong = testsupport::CallEngine(
        *engine, "POST", "/base/login",
        {{"username", "admin"}, {"password", "not-it"}, {"captcha", "434343"}, {"captchaId", "second-login"}});
    EXPECT_EQ(wrong.code, 7);
}

INSTANTIATE_TEST_SUITE_P(FirstLogin, FirstLogin, testing::Values(Kind::MySQL, Kind::Postgres),
                         [](const testing::TestParamInfo<Kind>& i) {
                             return std::string(i.param == Kind::MySQL ? "MySQL" : "Postgres");
                         });

}  // namespace
