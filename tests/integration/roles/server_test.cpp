// A role created through the real binary by an administrator's request, then calling the server with a token of
// its own: the policy step lets exactly its default routes through.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "integration/console_access/console_fixture.h"
#include "model/system/sys_authority.h"
#include "model/system/sys_authority_btn.h"
#include "model/system/sys_base_menu.h"
#include "model/system/sys_operation_record.h"
#include "model/system/sys_user.h"
#include "platform/sql/migrator.h"

namespace {

using namespace consoletest;

constexpr const char* kRefused = "权限不足";

// The envelope's message; empty when the answer is not an envelope (a route not served).
std::string Msg(const Reply& r) { return r.body.is_object() ? r.body.value("msg", "") : ""; }

class NewRoleThroughTheServer : public testing::TestWithParam<Kind> {};

INSTANTIATE_TEST_SUITE_P(Servers, NewRoleThroughTheServer, testing::Values(Kind::MySQL, Kind::Postgres),
                         [](const auto& info) { return info.param == Kind::MySQL ? "MySQL" : "Postgres"; });

TEST_P(NewRoleThroughTheServer, ItMayCallExactlyItsEightDefaultRoutes) {
    ScratchDb db(GetParam());
    {
        auto handle = db.Open();
        using namespace model::system;
        sql::AutoMigrate<SysUser, SysBaseMenu, SysAuthority, SysAuthorityBtn, SysOperationRecord>(*handle);
        handle->Close();
    }
    ServerDir dir(Primary(db));
    std::vector<std::uint64_t> token_users;
    for (std::uint64_t id = 101; id <= 120; ++id) token_users.push_back(id);  // the ids its tokens carry
    SeedTokenUsers(db, token_users, {7001, 7002});
    auto child = StartWithRules(dir, db, {{"888", "/authority/createAuthority", "POST"}});
    ASSERT_NE(child, nullptr);

    Reply created = Call(dir, "POST", "/authority/createAuthority", Token({.role = 888}),
                         R"({"authorityId": 7001, "authorityName": "fresh", "parentId": 0})");
    ASSERT_EQ(created.body.value("code", -1), 0) << created.http.body;
    EXPECT_EQ(db.Column("SELECT sys_base_menu_id FROM sys_authority_menus WHERE sys_authority_authority_id = 7001"),
              std::vector<std::string>{"1"});

    struct Route {
        const char* method;
        const char* path;
        const char* body;
    };
    const Route defaults[] = {
        {"POST", "/menu/getMenu", "{}"},
        {"POST", "/base/login", R"({"username": "nobody", "password": "x", "captcha": "1", "captchaId": "x"})"},
        {"POST", "/user/admin_register", R"({"userName": "u1", "passWord": "p1", "nickName": "n"})"},
        {"POST", "/user/changePassword", R"({"password": "a", "newPassword": "b"})"},
        {"POST", "/user/setUserAuthority", R"({"authorityId": 7001})"},
        {"PUT", "/user/setUserInfo", R"({"ID": 1, "nickName": "n"})"},
        {"GET", "/user/getUserInfo", ""},
        {"POST", "/jwt/jsonInBlacklist", "{}"},  // revokes the token it is called with
    };
    int control_checked = 0;
    std::uint64_t token_id = 100;
    for (const auto& r : defaults) {
        SCOPED_TRACE(std::string(r.method) + " " + r.path);
        // A token of its own per call: one revoked by a call refuses the next for another reason.
        Reply got = Call(dir, r.method, r.path, Token({.id = ++token_id, .role = 7001}), r.body);
        EXPECT_NE(Msg(got), kRefused) << got.http.body;
        // A role without rules is refused on the same route: the answer above did pass the policy step. Routes this
        // build does not serve (404) and public ones have no policy step to show.
        Reply control = Call(dir, r.method, r.path, Token({.id = ++token_id, .role = 7002}), r.body);
        if (control.http.status == 404 || std::string(r.path) == "/base/login") continue;
        EXPECT_EQ(Msg(control), kRefused) << control.http.body;
        ++control_checked;
    }
    EXPECT_GE(control_checked, 6);

    const Route outside[] = {
        {"POST", "/authority/getAuthorityList", R"({"page": 1, "pageSize": 10})"},
        {"POST", "/authority/createAuthority", R"({"authorityId": 7003, "authorityName": "mine"})"},
        {"POST", "/casbin/updateCasbin", R"({"authorityId": 7001, "casbinInfos": []})"},
        {"POST", "/user/getUserList", R"({"page": 1, "pageSize": 10})"},
    };
    for (const auto& r : outside) {
        SCOPED_TRACE(std::string(r.method) + " " + r.path);
        Reply got = Call(dir, r.method, r.path, Token({.id = ++token_id, .role = 7001}), r.body);
        EXPECT_EQ(Msg(got), kRefused) << got.http.body;
    }
    EXPECT_EQ(db.Column("SELECT authority_id FROM sys_authorities ORDER BY authority_id"),
              std::vector<std::string>{"7001"});
}

}  // namespace
