#pragma once
// The console login and user endpoints against a fresh primary database on MariaDB or PostgreSQL: the real
// handlers on an in-process engine (without the token and policy steps: the handlers read the caller from the
// x-token header), the process's captcha store, and what they wrote read back from the tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "config/server.h"
#include "global/global.h"
#include "global/translator.h"
#include "model/system/sys_authority.h"
#include "model/system/sys_base_menu.h"
#include "model/system/sys_jwt_blacklist.h"
#include "model/system/sys_user.h"
#include "platform/cache/expiring_set.h"
#include "platform/captcha/store.h"
#include "platform/http/engine.h"
#include "platform/i18n/translator.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"
#include "platform/sql/sql.h"
#include "service/system/login_throttle.h"
#include "service/system/user_state.h"
#include "support/engine_call.h"
#include "support/scratch_db.h"
#include "support/test_assembly.h"
#include "router/handle.h"
#include "utils/bcrypt.h"
#include "utils/jwt.h"

namespace userstest {

using nlohmann::json;

inline constexpr const char* kSigningKey = "users-test-signing-key";

struct Answer {
    int status = 0;
    int code = -1;
    json data;
    std::string msg;
    std::string new_token;
    std::string new_expires_at;
};

class Users : public ::testing::TestWithParam<dbtest::Kind> {
protected:
    void SetUp() override {
        scratch = std::make_unique<dbtest::ScratchDb>(GetParam());
        db = scratch->Open();
        using namespace model::system;
        sql::AutoMigrate<SysUser, SysBaseMenu, SysAuthority, JwtBlacklist>(*db);
        global::SetPrimaryDB(db);
        global::SetTokenBlacklistCache(std::make_shared<cache::ExpiringSet>(std::chrono::hours(1)));
        // What one test learnt of users and failed logins stays with it (ids repeat across scratch databases).
        assembly = std::make_unique<testsupport::TestAssembly>();
        global::UpdateConfig([](config::Server& s) {
            s.jwt.signing_key = kSigningKey;
            s.jwt.expires_time = "1h";
            s.jwt.buffer_time = "10m";
            s.jwt.issuer = "test";
            s.system.use_multipoint = false;
            s.system.reset_password = "";
            s.system.default_avatar = "https://avatars.example/default.png";
            s.login_throttle = config::LoginThrottle{};
        });
        ASSERT_EQ(testsupport::LoadCatalogues("zh"), "");

        using router::Handle;
        using v1::system::UserApi;
        v1::system::ApiGroup& apis = assembly->system();
        engine.POST("/base/login", Handle(apis.login_api, &v1::system::LoginApi::Login));
        http::RouterGroup user = engine.Group("/user");
        user.POST("/admin_register", Handle(apis.user_api, &UserApi::Register));
        user.POST("/changePassword", Handle(apis.user_api, &UserApi::ChangePassword));
        user.POST("/setUserAuthority", Handle(apis.user_api, &UserApi::SetUserAuthority));
        user.DELETE("/deleteUser", Handle(apis.user_api, &UserApi::DeleteUser));
        user.PUT("/setUserInfo", Handle(apis.user_api, &UserApi::SetUserInfo));
        user.PUT("/setSelfInfo", Handle(apis.user_api, &UserApi::SetSelfInfo));
        user.POST("/setUserAuthorities", Handle(apis.user_api, &UserApi::SetUserAuthorities));
        user.POST("/resetPassword", Handle(apis.user_api, &UserApi::ResetPassword));
        user.POST("/getUserList", Handle(apis.user_api, &UserApi::GetUserList));
        user.GET("/getUserInfo", Handle(apis.user_api, &UserApi::GetUserInfo));
    }

    void TearDown() override {
        global::SetPrimaryDB(nullptr);
        if (db) db->Close();
        db.reset();
        scratch.reset();
    }

    // A role, optionally granted menus (by id), below `parent` in the role tree (0: at the top).
    void AddRole(std::uint64_t id, const std::string& name, const std::string& default_router = "dashboard",
                 const std::vector<model::system::SysBaseMenu>& menus = {}, std::uint64_t parent = 0) {
        model::system::SysAuthority a;
        a.AuthorityId = id;
        a.AuthorityName = name;
        a.ParentId = parent;
        a.DefaultRouter = default_router;
        a.SysBaseMenus = menus;
        db->Model<model::system::SysAuthority>().Create(a);
    }

    // The roles whose data `role` may see (its data rights).
    void SeeRoles(std::uint64_t role, const std::vector<std::uint64_t>& seen) {
        model::system::SysAuthority owner;
        owner.AuthorityId = role;
        db->Model<model::system::SysAuthority>()
            .Association<model::system::SysAuthority>("DataAuthorityId", owner)
            .ReplaceKeys(seen);
    }

    model::system::SysBaseMenu AddMenu(const std::string& name) {
        model::system::SysBaseMenu m;
        m.ParentId = "0";
        m.Path = name;
        m.Name = name;
        m.Component = "view/" + name + ".vue";
        db->Model<model::system::SysBaseMenu>().Create(m);
        return m;
    }

    // A stored user with a real bcrypt hash of `password` and the given roles (the first is the current one).
    model::system::SysUser AddUser(const std::string& name, const std::string& password,
                                   const std::vector<std::uint64_t>& roles, std::int64_t enable = 1) {
        model::system::SysUser u;
        u.Username = name;
        u.NickName = "nick-" + name;
        u.Password = *utils::BcryptHash(password);
        u.UUID = "00000000-0000-4000-8000-" + std::string(12 - std::min<std::size_t>(12, name.size()), '0') +
                 name.substr(0, 12);
        u.AuthorityId = roles.empty() ? 888 : roles.front();
        u.Enable = enable;
        for (auto r : roles) {
            model::system::SysAuthority a;
            a.AuthorityId = r;
            u.Authorities.push_back(a);
        }
        db->Model<model::system::SysUser>().Create(u);
        return u;
    }

    // A token for `u` signed with the configured key.
    static std::string TokenFor(const model::system::SysUser& u) {
        const utils::JWT j(global::Config()->jwt, global::TokenRenewalGroup());
        utils::BaseClaims b{u.UUID, u.ID, u.Username, u.NickName, u.AuthorityId};
        return *j.CreateToken(j.CreateClaims(b));
    }

    Answer Call(const std::string& method, const std::string& path, const json& body, const std::string& token = {}) {
        http::Values headers;
        if (!token.empty()) headers.Add("x-token", token);
        testsupport::EnvelopeAnswer e = testsupport::CallEngine(engine, method, path, body, headers);
        return {e.status, e.code, e.data, e.msg, e.raw.Header("new-token"), e.raw.Header("new-expires-at")};
    }

    // Logs in with a fresh captcha whose answer the test puts into the process's store (`captcha` is what the
    // request answers), from the connection address `address`.
    Answer Login(const std::string& user, const std::string& password, const std::string& address = "127.0.0.1",
                 const std::string& captcha = "123456") {
        const std::string id = "cap-" + std::to_string(++captcha_counter_);
        global::CaptchaStore().Set(id, "123456");
        http::LocalRequest r;
        r.method = "POST";
        r.target = "/base/login";
        r.remote_ip = address;
        r.headers.Add("Content-Type", "application/json");
        r.body = json{{"username", user}, {"password", password}, {"captcha", captcha}, {"captchaId", id}}.dump();
        http::LocalResponse raw = engine.Perform(r);
        Answer a{raw.status, -1, nullptr, {}, raw.Header("new-token"), raw.Header("new-expires-at")};
        json j = json::parse(raw.body, nullptr, false);
        if (j.is_object()) {
            a.code = j.value("code", -1);
            a.data = j["data"];
            a.msg = j.value("msg", "");
        }
        return a;
    }

    // One text column of sys_users for a user id.
    std::string UserColumn(const std::string& column, std::uint64_t id) const {
        auto rows = scratch->Column("SELECT " + column + " FROM sys_users WHERE id = " + std::to_string(id));
        return rows.empty() ? "<no row>" : rows[0];
    }
    // The role ids a user holds, ascending.
    std::vector<std::string> RolesOf(std::uint64_t id) const {
        return scratch->Column("SELECT sys_authority_authority_id FROM sys_user_authority WHERE sys_user_id = " +
                               std::to_string(id) + " ORDER BY sys_authority_authority_id");
    }

    static std::string T(const char* key) { return global::Translate(key); }

    std::unique_ptr<dbtest::ScratchDb> scratch;
    std::shared_ptr<sql::Database> db;
    std::unique_ptr<testsupport::TestAssembly> assembly;  // before the engine: its routes hold the handlers
    http::Engine engine;

private:
    int captcha_counter_ = 0;
};

}  // namespace userstest

#define USERS_SUITE(Suite)                                                              \
    class Suite : public ::userstest::Users {};                                         \
    INSTANTIATE_TEST_SUITE_P(                                                           \
        Servers, Suite, ::testing::Values(dbtest::Kind::MySQL, dbtest::Kind::Postgres), \
        [](const auto& info) { return info.param == dbtest::Kind::MySQL ? "MySQL" : "Postgres"; })
