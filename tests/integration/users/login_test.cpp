// The console login: captcha, password, frozen users, the token and single-login mode (real Redis).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "integration/users/users_fixture.h"
#include "platform/captcha/store.h"
#include "platform/redis/client.h"
#include "service/system/jwt_service.h"

namespace {

using userstest::Answer;

USERS_SUITE(ConsoleLogin);

TEST_P(ConsoleLogin, AnswersByCredentialsAndCaptcha) {
    AddRole(888, "admin");
    AddUser("alice", "right-pass", {888});
    AddUser("frozen", "cold-pass", {888}, 2);
    global::CaptchaStore().Set("good", "424242");

    struct Case {
        const char* name;
        std::string user, password, captcha, captcha_id;
        int code;
        std::string msg;
    };
    const Case cases[] = {
        {"wrong captcha answer", "alice", "right-pass", "000000", "good", 7, T("sys_user.vCodeErr")},
        // The failed attempt above consumed the answer: the right one no longer passes.
        {"captcha id reused", "alice", "right-pass", "424242", "good", 7, T("sys_user.vCodeErr")},
        {"unknown captcha id", "alice", "right-pass", "424242", "never-issued", 7, T("sys_user.vCodeErr")},
        {"missing captcha", "alice", "right-pass", "", "good", 7, "Captcha值不能为空"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a =
            Call("POST", "/base/login",
                 {{"username", c.user}, {"password", c.password}, {"captcha", c.captcha}, {"captchaId", c.captcha_id}});
        EXPECT_EQ(a.code, c.code);
        if (std::string(c.name) != "missing captcha") {
            EXPECT_EQ(a.msg, c.msg);
        }
    }

    // An unknown user and a wrong password give one and the same answer.
    Answer unknown = Login("nobody", "right-pass");
    Answer wrong = Login("alice", "wrong-pass");
    EXPECT_EQ(unknown.code, 7);
    EXPECT_EQ(unknown.msg, T("sys_user.userNameOrPasswordError"));
    EXPECT_EQ(wrong.msg, unknown.msg);
    EXPECT_EQ(wrong.data, unknown.data);

    // The frozen state is looked at only after the password.
    EXPECT_EQ(Login("frozen", "wrong-pass").msg, T("sys_user.userNameOrPasswordError"));
    EXPECT_EQ(Login("frozen", "cold-pass").msg, "用户被禁止登录");
}

TEST_P(ConsoleLogin, RightAnswerGivesAToken) {
    auto menu = AddMenu("dashboard");
    AddRole(888, "admin", "dashboard", {menu});
    AddRole(9528, "nomenu", "dashboard");
    auto alice = AddUser("alice", "right-pass", {888});
    AddUser("bob", "bob-pass", {9528});

    Answer a = Login("alice", "right-pass");
    ASSERT_EQ(a.code, 0) << a.msg;
    EXPECT_EQ(a.msg, T("sys_user.loginSuccess"));
    utils::ParsedToken p = utils::JWT(userstest::kSigningKey).ParseToken(a.data.value("token", ""));
    ASSERT_TRUE(p.ok()) << p.ErrorText();
    EXPECT_EQ(p.claims.ID, alice.ID);
    EXPECT_EQ(p.claims.UUID, alice.UUID);
    EXPECT_EQ(p.claims.Username, "alice");
    EXPECT_EQ(p.claims.NickName, "nick-alice");
    EXPECT_EQ(p.claims.AuthorityId, 888u);
    EXPECT_EQ(a.data.value("expiresAt", std::int64_t{0}), p.claims.Registered.ExpiresAt * 1000);
    EXPECT_EQ(a.data["user"].value("userName", ""), "alice");
    EXPECT_FALSE(a.data["user"].contains("password"));
    ASSERT_EQ(a.data["user"]["authorities"].size(), 1u);
    // The role's default menu is among its menus.
    EXPECT_EQ(a.data["user"]["authority"].value("defaultRouter", ""), "dashboard");

    // A role without its default menu opens "404" (nothing stored).
    Answer b = Login("bob", "bob-pass");
    ASSERT_EQ(b.code, 0) << b.msg;
    EXPECT_EQ(b.data["user"]["authority"].value("defaultRouter", ""), "404");
    EXPECT_EQ(scratch->Column("SELECT default_router FROM sys_authorities WHERE authority_id = 9528"),
              std::vector<std::string>{"dashboard"});
}

TEST_P(ConsoleLogin, SingleLoginRevokesThePreviousToken) {
    const char* addr = std::getenv("REDIS_ADDR");
    ASSERT_NE(addr, nullptr) << "run under scripts/services";
    redis::Options o;
    o.addr = addr;
    global::SetRedisClient(std::make_shared<redis::Client>(o));
    global::UpdateConfig([](config::Server& s) { s.system.use_multipoint = true; });
    AddRole(888, "admin");
    // A user name of its own per server, so the two runs do not share the current-token record.
    const std::string name =
        std::string("single-") + (GetParam() == dbtest::Kind::MySQL ? "my" : "pg") + "-" + std::to_string(::getpid());
    AddUser(name, "pass-1", {888});

    Answer first = Login(name, "pass-1");
    ASSERT_EQ(first.code, 0) << first.msg;
    const std::string t1 = first.data.value("token", "");
    service::system::JwtService jwt;
    EXPECT_EQ(*jwt.GetRedisJWT(name), t1);
    EXPECT_FALSE(jwt.IsBlacklist(t1));

    // Tokens signed within one second for the same claims are identical; a changed nickname keeps them apart.
    scratch->Exec("UPDATE sys_users SET nick_name = 'renamed'");
    Answer second = Login(name, "pass-1");
    ASSERT_EQ(second.code, 0) << second.msg;
    const std::string t2 = second.data.value("token", "");
    EXPECT_EQ(*jwt.GetRedisJWT(name), t2);
    EXPECT_TRUE(jwt.IsBlacklist(t1));
    EXPECT_FALSE(jwt.IsBlacklist(t2));
    EXPECT_EQ(scratch->Column("SELECT jwt FROM jwt_blacklists"), std::vector<std::string>{t1});

    // A login that yields the very token already on record (the same claims within one second) keeps it valid.
    Answer again = Login(name, "pass-1");
    ASSERT_EQ(again.code, 0) << again.msg;
    const std::string t3 = again.data.value("token", "");
    EXPECT_FALSE(jwt.IsBlacklist(t3));
    EXPECT_EQ(*jwt.GetRedisJWT(name), t3);
    global::SetRedisClient(nullptr);
}

}  // namespace
