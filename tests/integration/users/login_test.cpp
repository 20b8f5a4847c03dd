// The console login: captcha, password, frozen users, the token and single-login mode (real Redis).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "integration/users/users_fixture.h"
#include "platform/captcha/store.h"
#include "platform/redis/client.h"
#include "service/system/jwt_service.h"
#include "router/handle.h"
#include "support/test_assembly.h"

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

// Failed passwords hold back further logins per user name and per client address, before the password is
// looked at; a wrong captcha is no failed password, and a success forgets the name's count.
TEST_P(ConsoleLogin, FailedPasswordsHoldBackTheNameAndTheAddress) {
    AddRole(888, "admin");
    AddUser("alice", "alice-pass", {888});
    AddUser("bob", "bob-pass", {888});
    AddUser("carol", "carol-pass", {888});
    AddUser("dave", "dave-pass", {888});
    const std::string held_back = T("sys_user.loginThrottled");
    ASSERT_EQ(held_back, "登录失败次数过多，请稍后再试");
    const std::string wrong = T("sys_user.userNameOrPasswordError");

    struct Attempt {
        std::string user, password, address, captcha;
        std::string msg;  // empty: logged in
    };
    struct Case {
        const char* name;
        std::vector<Attempt> attempts;
    };
    auto times = [](int n, const Attempt& a) { return std::vector<Attempt>(n, a); };
    auto then = [](std::vector<Attempt> v, const std::vector<Attempt>& more) {
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    const Case cases[] = {
        {"five wrong passwords for a name hold it back from any address, right password included",
         then(times(5, {"alice", "nope", "10.0.1.1", "123456", wrong}),
              {{"alice", "alice-pass", "10.0.1.1", "123456", held_back},
               {"alice", "alice-pass", "10.0.1.2", "123456", held_back},
               {"ALICE", "alice-pass", "10.0.1.3", "123456", held_back}})},
        {"five failures from one address hold back every name from it, not from elsewhere",
         then({{"ghost1", "x", "10.0.2.1", "123456", wrong},
               {"ghost2", "x", "10.0.2.1", "123456", wrong},
               {"ghost3", "x", "10.0.2.1", "123456", wrong},
               {"bob", "x", "10.0.2.1", "123456", wrong},
               {"ghost4", "x", "10.0.2.1", "123456", wrong}},
              {{"carol", "carol-pass", "10.0.2.1", "123456", held_back},
               {"carol", "carol-pass", "10.0.2.2", "123456", ""}})},
        {"wrong captchas are no failed passwords",
         then(times(8, {"bob", "bob-pass", "10.0.3.1", "000000", T("sys_user.vCodeErr")}),
              {{"bob", "bob-pass", "10.0.3.1", "123456", ""}})},
        {"a success forgets the name's failures",
         then(then(times(4, {"dave", "nope", "10.0.4.1", "123456", wrong}),
                   {{"dave", "dave-pass", "10.0.4.2", "123456", ""}}),
              then(times(4, {"dave", "nope", "10.0.4.3", "123456", wrong}),
                   {{"dave", "dave-pass", "10.0.4.4", "123456", ""}}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int n = 0;
        for (const Attempt& a : c.attempts) {
            SCOPED_TRACE("attempt " + std::to_string(++n) + " " + a.user + " from " + a.address);
            Answer got = Login(a.user, a.password, a.address, a.captcha);
            EXPECT_EQ(got.msg, a.msg.empty() ? T("sys_user.loginSuccess") : a.msg);
            EXPECT_EQ(got.code, a.msg.empty() ? 0 : 7);
        }
    }
}

// Behind a load balancer the address counted is the client's, as the forwarding headers of a trusted proxy give it.
TEST_P(ConsoleLogin, TheHeldBackAddressIsTheForwardedClient) {
    AddRole(888, "admin");
    AddUser("erin", "erin-pass", {888});
    auto from = [&](const std::string& forwarded, const std::string& user, const std::string& password) {
        const std::string id = "fwd-" + forwarded + user + password;
        global::CaptchaStore().Set(id, "123456");
        http::Values headers;
        headers.Add("X-Forwarded-For", forwarded);
        return testsupport::CallEngine(
            engine, "POST", "/base/login",
            {{"username", user}, {"password", password}, {"captcha", "123456"}, {"captchaId", id}}, headers);
    };
    for (int i = 0; i < 5; ++i) from("203.0.113.7", "ghost" + std::to_string(i), "x");
    EXPECT_EQ(from("203.0.113.7", "erin", "erin-pass").msg, T("sys_user.loginThrottled"));
    // Another client behind the same proxy is not held back.
    EXPECT_EQ(from("203.0.113.8", "erin", "erin-pass").code, 0);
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
    auto& jwt = testsupport::SystemServices().jwt_service;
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
