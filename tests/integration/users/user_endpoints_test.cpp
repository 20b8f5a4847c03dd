// The console user endpoints: requests with their answers and the rows they leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/users/users_fixture.h"
#include "support/error_log.h"

namespace {

using nlohmann::json;
using userstest::Answer;
using Strings = std::vector<std::string>;

// Sends requests to the user handlers on an in-process engine, then checks both the JSON answer
// and the rows read straight from the tables. Each test runs once per database kind on a fresh
// scratch database, so it seeds what it needs in order: roles, then users that hold them, then a
// token for the caller. In the answers, code 0 marks success and 7 a failure. The case tables
// inside the tests run against one shared database without a reset, so later cases and closing
// checks build on what earlier ones left.
USERS_SUITE(UserEndpoints);

TEST_P(UserEndpoints, RegisterStoresAHashAndTheRoles) {
    // Both roles get the default parent 0, so 9528 does not sit below 888 in the tree, yet the
    // caller with role 888 is expected to be able to hand it out.
    AddRole(888, "admin");
    AddRole(9528, "test");
    SeeRoles(888, {888, 9528});
    auto admin = AddUser("admin", "admin-pass", {888});
    const std::string token = TokenFor(admin);

    Answer a = Call("POST", "/user/admin_register",
                    {{"userName", "carol"},
                     {"passWord", "carol-pass"},
                     {"nickName", "Carol"},
                     {"authorityId", 9528},
                     {"authorityIds", {9528, 888}},
                     {"phone", "123"}},
                    token);
    ASSERT_EQ(a.code, 0) << a.msg;
    EXPECT_EQ(a.msg, T("sys_user.registrationSuccess"));
    // The fallback 0 turns a missing ID into the value the next assertion rejects; without a real
    // id the column reads below would only return "<no row>".
    const std::uint64_t id = a.data["user"].value("ID", std::uint64_t{0});
    ASSERT_NE(id, 0u);
    EXPECT_FALSE(a.data["user"].contains("password"));
    const std::string hash = UserColumn("password", id);
    // The seven characters are the bcrypt variant 2a and cost 10; with 22 characters of salt and
    // 31 of digest they make the 60 checked next.
    EXPECT_EQ(hash.substr(0, 7), "$2a$10$");
    EXPECT_EQ(hash.size(), 60u);
    EXPECT_TRUE(utils::BcryptCheck("carol-pass", hash));
    // The request sent no avatar, so the configured default_avatar from the fixture must have been
    // stored.
    EXPECT_EQ(UserColumn("header_img", id), "https://avatars.example/default.png");
    EXPECT_EQ(UserColumn("enable", id), "1");
    EXPECT_EQ(UserColumn("uuid", id).size(), 36u);
    // In the 8-4-4-4-12 layout the third group starts after 8 + 1 + 4 + 1 = 14 characters, and its
    // first digit is the version.
    EXPECT_EQ(UserColumn("uuid", id)[14], '4');  // version 4
    // The request listed 9528 before 888; RolesOf sorts ascending, so this checks which roles are
    // held and not their order.
    EXPECT_EQ(RolesOf(id), (Strings{"888", "9528"}));

    // A taken name: failure with an empty user, nothing written.
    Answer dup = Call("POST", "/user/admin_register",
                      {{"userName", "carol"}, {"passWord", "x"}, {"nickName", "C2"}, {"authorityId", 888}}, token);
    EXPECT_EQ(dup.code, 7);
    EXPECT_EQ(dup.msg, T("sys_user.registrationFailErr"));
    // The fallback is 1 here, so an answer without an ID fails the check instead of passing as the
    // expected 0.
    EXPECT_EQ(dup.data["user"].value("ID", std::uint64_t{1}), 0u);
    EXPECT_EQ(scratch->Column("SELECT COUNT(*) FROM sys_users WHERE username = 'carol'"), Strings{"1"});

    // Rule failures name the missing field.
    Answer rule = Call("POST", "/user/admin_register", {{"userName", "dave"}, {"passWord", "x"}}, token);
    EXPECT_EQ(rule.code, 7);
    EXPECT_NE(rule.msg.find("NickName"), std::string::npos) << rule.msg;
}

TEST_P(UserEndpoints, PasswordChangeAndReset) {
    AddRole(888, "admin");
    auto admin = AddUser("admin", "old-pass", {888});
    auto other = AddUser("other", "other-pass", {888});
    const std::string token = TokenFor(admin);
    struct Case {
        const char* name;
        json body;
        int code;
        std::string msg;
        std::string valid_password;  // the password that matches the stored hash afterwards
    };
    // The order matters: the wrong password must be tried while "old-pass" is still stored, and
    // the second case leaves "new-pass", which the last check of this test relies on.
    const Case cases[] = {
        {"wrong current password",
         {{"password", "nope"}, {"newPassword", "new-pass"}},
         7,
         T("general.changePWErr"),
         "old-pass"},
        {"right current password",
         {{"password", "old-pass"}, {"newPassword", "new-pass"}},
         0,
         T("general.modifySuccess"),
         "new-pass"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = Call("POST", "/user/changePassword", c.body, token);
        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.msg, c.msg);
        // The hash is read again in each case, so the check covers what was stored and not only
        // what the handler answered.
        const std::string hash = UserColumn("password", admin.ID);
        EXPECT_EQ(hash.substr(0, 7), "$2a$10$");
        EXPECT_TRUE(utils::BcryptCheck(c.valid_password, hash));
        // Saving the new hash leaves the rest of the user as it was.
        EXPECT_EQ(UserColumn("authority_id", admin.ID), "888");
        EXPECT_EQ(UserColumn("nick_name", admin.ID), "nick-admin");
        EXPECT_EQ(RolesOf(admin.ID), Strings{"888"});
    }

    // Without a configured reset password the reset is refused and nothing changes.
    const std::string before = UserColumn("password", other.ID);
    Answer refused = Call("POST", "/user/resetPassword", {{"ID", other.ID}}, token);
    EXPECT_EQ(refused.code, 7);
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the message begins with this text and a cause follows the space.
    EXPECT_EQ(refused.msg.rfind(T("sys_user.resetPWFailErr") + " ", 0), 0u) << refused.msg;
    EXPECT_NE(refused.msg.find("reset-password"), std::string::npos) << refused.msg;
    EXPECT_EQ(UserColumn("password", other.ID), before);

    // The same request succeeds after this change on the same engine, so the handler has to read
    // the setting at call time and not when the routes are built.
    global::UpdateConfig([](config::Server& s) { s.system.reset_password = "Reset-Me-2026"; });
    Answer reset = Call("POST", "/user/resetPassword", {{"ID", other.ID}}, token);
    EXPECT_EQ(reset.code, 0) << reset.msg;
    EXPECT_EQ(reset.msg, T("sys_user.resetPWSuccess"));
    EXPECT_TRUE(utils::BcryptCheck("Reset-Me-2026", UserColumn("password", other.ID)));
    // The reset names only the other user, so the caller must still have the password set by the
    // second case above.
    EXPECT_TRUE(utils::BcryptCheck("new-pass", UserColumn("password", admin.ID)));
}

// An operation on a user that does not exist (never was, or was deleted) fails; nothing is written for it.
TEST_P(UserEndpoints, NoSuchUserIsAFailure) {
    AddRole(888, "admin");
    AddRole(9528, "test");
    auto admin = AddUser("admin", "p", {888});
    auto gone = AddUser("gone", "p", {888});
    const std::string token = TokenFor(admin);
    // An assertion and not an expectation, because the loop below needs this user to be really
    // deleted for its second id to mean anything.
    ASSERT_EQ(Call("DELETE", "/user/deleteUser", {{"id", gone.ID}}, token).code, 0);
    // With a reset password configured, the refusals below can only come from the missing user and
    // not from the missing setting.
    global::UpdateConfig([](config::Server& s) { s.system.reset_password = "Reset-Me-2026"; });

    // The first id was never issued in this fresh database; the second belongs to a row that is
    // still in the table but marked deleted. Both elements need the same type for the braced list
    // to deduce, hence the explicit std::uint64_t.
    for (std::uint64_t id : {std::uint64_t{99999}, gone.ID}) {
        SCOPED_TRACE(id);
        Answer info = Call("PUT", "/user/setUserInfo", {{"ID", id}, {"nickName", "N"}, {"authorityIds", {9528}}}, token);
        EXPECT_EQ(info.code, 7);
        EXPECT_EQ(info.msg, T("general.setupFail"));
        Answer reset = Call("POST", "/user/resetPassword", {{"ID", id}}, token);
        EXPECT_EQ(reset.code, 7);
        EXPECT_EQ(reset.msg.rfind(T("sys_user.resetPWFailErr") + " ", 0), 0u) << reset.msg;
        // The deleted user held 888 before, so an empty result shows both that the deletion
        // removed that row and that the refused edit did not add 9528.
        EXPECT_TRUE(RolesOf(id).empty()) << "no role rows for a user that is not there";
    }
    // UserColumn selects by id without looking at deleted_at, so the deleted row can still be read
    // and compared with what AddUser stored.
    EXPECT_EQ(UserColumn("nick_name", gone.ID), "nick-gone");
    EXPECT_TRUE(utils::BcryptCheck("p", UserColumn("password", gone.ID)));
}

// A name look-up that fails (here: no users table) is the registration's failure with its cause logged, not a
// taken name.
TEST_P(UserEndpoints, RegisterOnAMissingTableFailsWithTheCause) {
    AddRole(888, "admin");
    auto admin = AddUser("admin", "p", {888});
    const std::string token = TokenFor(admin);
    // The table goes only after the caller has been stored and the token made, so the set-up
    // itself does not fail.
    scratch->Exec("DROP TABLE sys_users");
    // The log is installed after the set-up, so the single line expected below has to come from
    // this one request.
    auto log = std::make_shared<testsupport::ErrorLog>();
    global::SetLog(log);

    Answer a = Call("POST", "/user/admin_register",
                    {{"userName", "newbie"}, {"passWord", "p"}, {"nickName", "N"}, {"authorityId", 888}}, token);
    EXPECT_EQ(a.code, 7);
    EXPECT_EQ(a.msg, T("sys_user.registrationFailErr"));
    const auto lines = log->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(T("sys_user.registrationFail") + " error=", 0), 0u) << lines[0];
    // This is the text for a user name that is already registered; finding it would mean the
    // failed look-up was mistaken for a match.
    EXPECT_EQ(lines[0].find("用户名已注册"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("sys_users"), std::string::npos) << "the cause names the missing table: " << lines[0];
}

TEST_P(UserEndpoints, RolesOfAUser) {
    AddRole(888, "admin");
    AddRole(9528, "test");
    AddRole(8881, "sub");
    SeeRoles(888, {888, 9528, 8881});
    auto admin = AddUser("admin", "p", {888, 9528});
    auto other = AddUser("other", "p", {888});
    const std::string token = TokenFor(admin);

    // Switching one's own role.
    Answer not_held = Call("POST", "/user/setUserAuthority", {{"authorityId", 8881}}, token);
    EXPECT_EQ(not_held.code, 7);
    EXPECT_EQ(not_held.msg, "该用户无此角色");
    EXPECT_EQ(UserColumn("authority_id", admin.ID), "888");
    EXPECT_TRUE(not_held.new_token.empty());

    Answer held = Call("POST", "/user/setUserAuthority", {{"authorityId", 9528}}, token);
    ASSERT_EQ(held.code, 0) << held.msg;
    EXPECT_EQ(UserColumn("authority_id", admin.ID), "9528");
    // The old token is parsed for its expiry: the switch must issue a token with the new role but
    // the same end time, so changing roles does not prolong a session.
    utils::ParsedToken old_claims = utils::JWT(userstest::kSigningKey).ParseToken(token);
    utils::ParsedToken p = utils::JWT(userstest::kSigningKey).ParseToken(held.new_token);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.claims.AuthorityId, 9528u);
    EXPECT_EQ(p.claims.ID, admin.ID);
    EXPECT_EQ(p.claims.Registered.ExpiresAt, old_claims.claims.Registered.ExpiresAt);
    EXPECT_EQ(held.new_expires_at, std::to_string(old_claims.claims.Registered.ExpiresAt));

    // Setting a user's roles: all or nothing, the first becomes the current one.
    struct Case {
        const char* name;
        json ids;
        int code;
        Strings roles;
        std::string current;
    };
    // The first case must leave the 888 given by AddUser; the second sends 8881 first, so that
    // becomes authority_id. An empty list is written json::array() because bare braces would give
    // null.
    const Case cases[] = {
        {"empty list changes nothing", json::array(), 7, {"888"}, "888"},
        {"replaced, first is current", {8881, 9528}, 0, {"8881", "9528"}, "8881"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This still sends the token from before the switch, whose claims name 888 although the
        // caller's stored role is now 9528.
        Answer a = Call("POST", "/user/setUserAuthorities", {{"ID", other.ID}, {"authorityIds", c.ids}}, token);
        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.msg, c.code == 0 ? T("general.modifySuccess") : T("general.modifyFail"));
        EXPECT_EQ(RolesOf(other.ID), c.roles);
        EXPECT_EQ(UserColumn("authority_id", other.ID), c.current);
    }
}

TEST_P(UserEndpoints, EditingUsers) {
    AddRole(888, "admin");
    AddRole(9528, "test");
    SeeRoles(888, {888, 9528});
    auto admin = AddUser("admin", "p", {888});
    auto other = AddUser("other", "p", {888});
    const std::string token = TokenFor(admin);

    struct Case {
        const char* name;
        const char* path;
        json body;
        // The user whose row is checked, which need not be the ID in the body: the setSelfInfo
        // case sends the other user's ID and expects the caller's row to change.
        std::uint64_t user;
        std::string nick, phone, enable;
        Strings roles;
    };
    // The second case expects the values the first one wrote: nick "N1", phone "555", enable 2 and
    // role 9528 all stay, so an empty nickName, an enable of 0 and an absent role list count as
    // not given.
    const Case cases[] = {
        {"fields written, roles replaced",
         "/user/setUserInfo",
         {{"ID", other.ID}, {"nickName", "N1"}, {"phone", "555"}, {"enable", 2}, {"authorityIds", {9528}}},
         other.ID,
         "N1",
         "555",
         "2",
         {"9528"}},
        {"empty fields and roles kept",
         "/user/setUserInfo",
         {{"ID", other.ID}, {"nickName", ""}, {"enable", 0}, {"email", "o@example.org"}},
         other.ID,
         "N1",
         "555",
         "2",
         {"9528"}},
        {"oneself: id and roles from the token ignored",
         "/user/setSelfInfo",
         {{"ID", other.ID}, {"nickName", "Me"}, {"authorityIds", {9528}}},
         admin.ID,
         "Me",
         "",
         "1",
         {"888"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = Call("PUT", c.path, c.body, token);
        EXPECT_EQ(a.code, 0) << a.msg;
        EXPECT_EQ(a.msg, T("general.setupSuccess"));
        EXPECT_EQ(UserColumn("nick_name", c.user), c.nick);
        EXPECT_EQ(UserColumn("phone", c.user), c.phone);
        EXPECT_EQ(UserColumn("enable", c.user), c.enable);
        EXPECT_EQ(RolesOf(c.user), c.roles);
    }
    // The email is not a column of the case table, so it is checked here: the second case wrote it
    // while keeping the other fields.
    EXPECT_EQ(UserColumn("email", other.ID), "o@example.org");
    EXPECT_EQ(UserColumn("nick_name", other.ID), "N1");  // setSelfInfo did not touch the id in its body
    EXPECT_EQ(Call("PUT", "/user/setUserInfo", {{"nickName", "x"}}, token).code, 7);  // ID required
}

TEST_P(UserEndpoints, DeleteListAndReadOneself) {
    auto menu = AddMenu("dashboard");
    // Both roles name "dashboard" as their default, but only 888 is granted that menu; the last
    // cases of this test depend on this difference.
    AddRole(888, "admin", "dashboard", {menu});
    AddRole(9528, "test", "dashboard");
    auto admin = AddUser("admin", "p", {888});
    auto other = AddUser("other", "p", {888, 9528});
    auto third = AddUser("third", "p", {9528});
    const std::string token = TokenFor(admin);

    Answer self = Call("DELETE", "/user/deleteUser", {{"id", admin.ID}}, token);
    EXPECT_EQ(self.code, 7);
    EXPECT_EQ(self.msg, T("sys_user.deleteUserFail"));
    EXPECT_EQ(UserColumn("deleted_at", admin.ID), "");

    Answer del = Call("DELETE", "/user/deleteUser", {{"id", other.ID}}, token);
    EXPECT_EQ(del.code, 0) << del.msg;
    EXPECT_NE(UserColumn("deleted_at", other.ID), "");  // soft-deleted
    EXPECT_TRUE(RolesOf(other.ID).empty());             // its role rows removed

    Answer list = Call("POST", "/user/getUserList", {{"page", 1}, {"pageSize", 1}}, token);
    ASSERT_EQ(list.code, 0) << list.msg;
    // Three users were added and one deleted, leaving 2; the total counts them all although a page
    // of size 1 returns a single entry.
    EXPECT_EQ(list.data.value("total", 0), 2);  // live users only
    EXPECT_EQ(list.data["list"].size(), 1u);
    EXPECT_EQ(list.data.value("pageSize", 0), 1);
    Answer page2 = Call("POST", "/user/getUserList", {{"page", 2}, {"pageSize", 1}}, token);
    ASSERT_EQ(page2.data["list"].size(), 1u);
    // A missing ID falls back to 0 on both sides, so the two would compare equal and fail here.
    EXPECT_NE(page2.data["list"][0].value("ID", 0), list.data["list"][0].value("ID", 0));

    struct Case {
        const char* name;
        model::system::SysUser user;
        std::string default_router;
    };
    // The caller's token is made per case: role 888 holds the menu and gets "dashboard", while
    // 9528 lacks it and gets "404" in its place.
    const Case cases[] = {
        {"role holds its default menu", admin, "dashboard"},
        {"role without its default menu", third, "404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer me = Call("GET", "/user/getUserInfo", nullptr, TokenFor(c.user));
        ASSERT_EQ(me.code, 0) << me.msg;
        EXPECT_EQ(me.data["userInfo"].value("userName", ""), c.user.Username);
        EXPECT_EQ(me.data["userInfo"]["authority"].value("defaultRouter", ""), c.default_router);
    }
}

}  // namespace

// Every new role may register and edit users: it may hand out only itself and the roles below it in the role tree,
// and act only on users whose roles are all among those. Its data rights (which it may edit itself) grant nothing.
TEST_P(UserEndpoints, ARoleGrantsOnlyTheRolesInItsReach) {
    AddRole(888, "admin");
    AddRole(9528, "test");
    AddRole(8881, "sub", "dashboard", {}, 9528);
    SeeRoles(888, {888, 9528, 8881});
    // The data rights of 9528 include 888 on purpose: if they counted as permission to assign
    // roles, the refusals below would turn into successes.
    SeeRoles(9528, {888, 8881});
    auto admin = AddUser("admin", "p", {888});
    auto low = AddUser("low", "p", {9528});
    auto sub = AddUser("sub", "p", {8881});
    const std::string token = TokenFor(low);

    struct Case {
        const char* name;
        const char* method;
        const char* path;
        json body;
        std::string msg;  // empty: allowed
    };
    // The caller's role is 9528, with only 8881 below it. The second case has an allowed
    // authorityId but 888 in its list, so both fields must be checked. Replacing the
    // administrator's roles offers 8881, which is within reach, so that refusal comes from the
    // target user's own role 888.
    const Case cases[] = {
        {"register an administrator",
         "POST",
         "/user/admin_register",
         {{"userName", "x1"}, {"passWord", "p"}, {"nickName", "X"}, {"authorityId", 888}},
         "无权分配该角色: 888"},
        {"register with an administrator in the list",
         "POST",
         "/user/admin_register",
         {{"userName", "x2"}, {"passWord", "p"}, {"nickName", "X"}, {"authorityId", 9528}, {"authorityIds", {888}}},
         "无权分配该角色: 888"},
        {"give oneself the administrator role",
         "PUT",
         "/user/setUserInfo",
         {{"ID", low.ID}, {"authorityIds", {9528, 888}}},
         "无权分配该角色: 888"},
        {"freeze the administrator", "PUT", "/user/setUserInfo", {{"ID", admin.ID}, {"enable", 2}}, "无权修改该用户"},
        {"replace the administrator's roles",
         "POST",
         "/user/setUserAuthorities",
         {{"ID", admin.ID}, {"authorityIds", {8881}}},
         "无权修改该用户"},
        {"register with its own and a role below",
         "POST",
         "/user/admin_register",
         {{"userName", "x3"}, {"passWord", "p"}, {"nickName", "X"}, {"authorityId", 9528}, {"authorityIds", {8881}}},
         ""},
        {"edit a user of a role below", "PUT", "/user/setUserInfo", {{"ID", sub.ID}, {"phone", "42"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = Call(c.method, c.path, c.body, token);
        if (c.msg.empty()) {
            EXPECT_EQ(a.code, 0) << a.msg;
        } else {
            EXPECT_EQ(a.code, 7);
            EXPECT_EQ(a.msg, c.msg);
        }
    }
    // The registrations use names starting with x, so one query shows which were written: x1 and
    // x2 were refused, and only x3 may exist.
    EXPECT_EQ(scratch->Column("SELECT username FROM sys_users WHERE username LIKE 'x%' ORDER BY username"),
              Strings{"x3"});
    EXPECT_EQ(UserColumn("enable", admin.ID), "1");
    // The caller asked for 9528 and 888 together; the refusal must drop the whole list and leave
    // just the original role.
    EXPECT_EQ(RolesOf(low.ID), Strings{"9528"});
    EXPECT_EQ(RolesOf(admin.ID), Strings{"888"});
    EXPECT_EQ(UserColumn("phone", sub.ID), "42");
}
