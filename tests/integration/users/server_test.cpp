// Console users through the real binary, with the token and policy steps in front of the handlers: a token stops
// working once its user is frozen, deleted or loses the token's role, and a role manages only the users and roles
// within its reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "integration/console_access/console_fixture.h"
#include "model/system/sys_authority.h"
#include "model/system/sys_authority_btn.h"
#include "model/system/sys_base_menu.h"
#include "model/system/sys_jwt_blacklist.h"
#include "model/system/sys_operation_record.h"
#include "model/system/sys_user.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"
#include "utils/bcrypt.h"

namespace {

using namespace consoletest;
using nlohmann::json;
using Strings = std::vector<std::string>;

// Runs the server process against a seeded database and checks who may still act and on whom. Seed
// writes roles and users, Serve adds the access rules and starts the server, and TokenOf signs
// tokens directly, so no login is involved. The first test uses tokens before and after an
// administrator changes their users. The second sends a role's permitted and forbidden user
// changes, then reads the tables to see what was really written. Both run on MySQL and on
// Postgres.
constexpr const char* kRevoked = "您的帐户异地登陆或令牌失效";

// A parent of 0 puts the role at the top of the tree. Below, 9600 has parent 9528 and 8881 has
// parent 888, which gives two separate branches.
struct Role {
    std::uint64_t id, parent;
};
// At least one role is required, because Seed takes the front of the list as the current role and
// front() on an empty vector is undefined.
struct Person {
    std::string name;
    std::vector<std::uint64_t> roles;  // the first is the current one
};

// A console database with these roles and users (password: the name followed by "-pass").
std::map<std::string, model::system::SysUser> Seed(const ScratchDb& db, const std::vector<Role>& roles,
                                                   const std::vector<Person>& people) {
    auto handle = db.Open();
    using namespace model::system;
    sql::AutoMigrate<SysUser, SysBaseMenu, SysAuthority, SysAuthorityBtn, JwtBlacklist, SysOperationRecord>(*handle);
    for (const Role& r : roles) {
        SysAuthority a;
        a.AuthorityId = r.id;
        a.AuthorityName = "role-" + std::to_string(r.id);
        a.ParentId = r.parent;
        a.DefaultRouter = "dashboard";
        handle->Model<SysAuthority>().Create(a);
    }
    std::map<std::string, SysUser> out;
    int n = 0;
    for (const Person& p : people) {
        SysUser u;
        u.Username = p.name;
        u.NickName = "nick-" + p.name;
        u.Password = *utils::BcryptHash(p.name + "-pass");
        // Adding 10 keeps the suffix at two digits, so the last group has its twelve characters:
        // the first user ends in 11, the second in 12. This holds for up to 89 users.
        u.UUID = "00000000-0000-4000-8000-0000000000" + std::to_string(10 + ++n);
        u.AuthorityId = p.roles.front();
        u.Enable = 1;
        // Only the key is filled in, as the roles themselves were stored by the loop above.
        for (auto r : p.roles) {
            SysAuthority a;
            a.AuthorityId = r;
            u.Authorities.push_back(a);
        }
        handle->Model<SysUser>().Create(u);
        // The copy is taken after Create, so the map holds the generated IDs that the tokens and
        // request bodies need.
        out[p.name] = u;
    }
    handle->Close();
    return out;
}

// A token of `u` acting as `role`, with `exp_in` seconds left (inside the one-day renewal window by default, so
// every accepted request renews it).
std::string TokenOf(const model::system::SysUser& u, std::uint64_t role, std::int64_t exp_in = 3600) {
    utils::CustomClaims c;
    c.UUID = u.UUID;
    c.ID = u.ID;
    c.Username = u.Username;
    c.NickName = u.NickName;
    // The role comes from the caller and not from the user record, so a test can sign a token for
    // a role the user has lost, or for one that is not its current role.
    c.AuthorityId = role;
    c.BufferTime = 86400;
    // With the default 3600 seconds left, the token is inside the BufferTime of 86400 and gets
    // renewed. The administrator's tokens are signed for 604800 seconds, which is outside it.
    c.Registered.ExpiresAt = Now() + exp_in;
    c.Registered.NotBefore = Now() - 1000;
    c.Registered.Issuer = "test-issuer";
    return *utils::JWT(kKey).CreateToken(c);
}

// The server over `db` with these access rules and no other users than the test's own.
std::unique_ptr<testsupport::Child> Serve(const ServerDir& dir, const ScratchDb& db, const std::vector<RoleRule>& rules) {
    {
        // The rule table must exist before the inserts below, and the rules are in place before
        // the server starts.
        auto handle = db.Open();
        policy::SqlAdapter::EnsureTable(*handle, service::system::CasbinService::kRuleTable);
        handle->Close();
    }
    for (const auto& r : rules) Rule(db, r.role, r.path, r.method);
    auto child = dir.Start();
    if (!dir.WaitServing(*child)) {
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded with the server's output and null is returned. Callers must check for null
        // before they send requests.
        ADD_FAILURE() << srvtest::Output(*child);
        return nullptr;
    }
    return child;
}

std::string Msg(const Reply& r) { return r.body.is_object() ? r.body.value("msg", "") : ""; }
// A reply that is not a JSON object gives -1, which matches neither 0 nor 7, so the comparison
// fails instead of throwing.
int Code(const Reply& r) { return r.body.is_object() ? r.body.value("code", -1) : -1; }

// The parameter picks the database server; each run seeds a scratch database of its own and starts
// its own server process.
class UsersThroughTheServer : public testing::TestWithParam<Kind> {};

INSTANTIATE_TEST_SUITE_P(Servers, UsersThroughTheServer, testing::Values(Kind::MySQL, Kind::Postgres),
                         [](const auto& info) { return info.param == Kind::MySQL ? "MySQL" : "Postgres"; });

TEST_P(UsersThroughTheServer, ATokenFollowsItsUser) {
    ScratchDb db(GetParam());
    // The first role in each list is the current one. mo also holds 8881, so it can lose 9528 and
    // still have a role left.
    auto users = Seed(db, {{888, 0}, {9528, 0}, {8881, 888}},
                      {{"admin", {888, 9528, 8881}},
                       {"fay", {9528}},
                       {"dan", {9528}},
                       {"mo", {9528, 8881}},
                       {"una", {9528}}});
    ServerDir dir(Primary(db));
    // Both 9528 and 8881 may read their own user info, so a refusal after the change comes from
    // the token's state and not from a missing rule.
    auto child = Serve(dir, db,
                                {{"9528", "/user/getUserInfo", "GET"},
                                 {"8881", "/user/getUserInfo", "GET"},
                                 {"888", "/user/setUserInfo", "PUT"},
                                 {"888", "/user/deleteUser", "DELETE"},
                                 {"888", "/user/setUserAuthorities", "POST"}});
    ASSERT_NE(child, nullptr);
    const std::string admin = TokenOf(users["admin"], 888, 7 * 86400);

    // One row pairs a user's token with the change made to that user and says whether the token
    // should survive it.
    struct Case {
        const char* name;
        std::string user;
        std::uint64_t role;                       // the role its token names
        std::string change_method, change_path;   // the administrator's change (none: empty)
        json change;
        bool works_after;
    };
    // una is the control: no request is sent for it, and its token must keep working while the
    // other three are refused.
    const Case cases[] = {
        {"frozen", "fay", 9528, "PUT", "/user/setUserInfo", {{"ID", users["fay"].ID}, {"enable", 2}}, false},
        {"deleted", "dan", 9528, "DELETE", "/user/deleteUser", {{"id", users["dan"].ID}}, false},
        {"moved off the token's role",
         "mo",
         9528,
         "POST",
         "/user/setUserAuthorities",
         {{"ID", users["mo"].ID}, {"authorityIds", {8881}}},
         false},
        {"unchanged", "una", 9528, "", "", nullptr, true},
    };
    // Filled in the order of cases, so tokens[i] belongs to cases[i]. The same strings are sent
    // again after the changes, which is the point of the test.
    std::vector<std::string> tokens;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tokens.push_back(TokenOf(users[c.user], c.role));
        // Accepted (and renewed) before the change: the server has the user's state at hand from here on.
        Reply before = Call(dir, "GET", "/user/getUserInfo", tokens.back(), "");
        EXPECT_EQ(Code(before), 0) << before.http.body;
        // A new-token header shows that the request was accepted with less than a day left on the
        // token.
        EXPECT_FALSE(before.http.headers["new-token"].empty());
    }
    for (const Case& c : cases) {
        // The null body of the unchanged case is never sent.
        if (c.change_path.empty()) continue;
        Reply changed = Call(dir, c.change_method, c.change_path, admin, c.change.dump());
        // Fatal, because the checks below mean nothing if the change itself did not go through.
        ASSERT_EQ(Code(changed), 0) << c.name << ": " << changed.http.body;
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        Reply after = Call(dir, "GET", "/user/getUserInfo", tokens[i], "");
        if (c.works_after) {
            EXPECT_EQ(Code(after), 0) << after.http.body;
            EXPECT_FALSE(after.http.headers["new-token"].empty());
        } else {
            EXPECT_EQ(Code(after), 7) << after.http.body;
            EXPECT_EQ(Msg(after), kRevoked);
            EXPECT_EQ(after.body["data"], json({{"reload", true}}));
            // Looked up with count, since operator[] on a map would insert the missing key.
            EXPECT_EQ(after.http.headers.count("new-token"), 0u) << "a refused token is never renewed";
        }
    }

    // The moved user's token for the role it holds now works; the frozen user's works again once enabled.
    EXPECT_EQ(Code(Call(dir, "GET", "/user/getUserInfo", TokenOf(users["mo"], 8881), "")), 0);
    ASSERT_EQ(Code(Call(dir, "PUT", "/user/setUserInfo", admin, json{{"ID", users["fay"].ID}, {"enable", 1}}.dump())),
              0);
    // tokens[0] is fay's original token. It is accepted again without a new login, so freezing the
    // user did not revoke the token for good.
    EXPECT_EQ(Code(Call(dir, "GET", "/user/getUserInfo", tokens[0], "")), 0);
}

TEST_P(UsersThroughTheServer, ARoleManagesOnlyTheUsersAndRolesWithinItsReach) {
    ScratchDb db(GetParam());
    // manager's reach is 9528 and its child 9600. The administrator also holds 9528, yet must stay
    // out of manager's reach, because its roles 888 and 8881 lie in the other branch.
    auto users = Seed(db, {{888, 0}, {9528, 0}, {9600, 9528}, {8881, 888}},
                      {{"admin", {888, 9528, 8881}}, {"manager", {9528}}, {"staff", {9600}}});
    // The password that a reset gives; staff's stored hash is checked against it further down.
    ServerDir dir(Primary(db, {{"system.reset-password", "\"Reset-Me-9\""}}));
    std::vector<RoleRule> rules;
    for (const char* route : {"POST /user/admin_register", "PUT /user/setUserInfo", "POST /user/resetPassword",
                              "DELETE /user/deleteUser", "POST /user/setUserAuthorities", "POST /user/getUserList"}) {
        const std::string r(route);
        // "POST /user/admin_register" has its space at index 4, so the method is the first four
        // characters and the path starts at index 5.
        const auto space = r.find(' ');
        // manager's role gets the same user routes as the administrator's. Its refusals below
        // therefore come from the handlers' check of reach, not from the policy step.
        rules.push_back({"9528", r.substr(space + 1), r.substr(0, space)});
        rules.push_back({"888", r.substr(space + 1), r.substr(0, space)});
    }
    rules.push_back({"888", "/authority/createAuthority", "POST"});
    auto child = Serve(dir, db, rules);
    ASSERT_NE(child, nullptr);
    const std::string manager = TokenOf(users["manager"], 9528, 7 * 86400);
    const std::string admin = TokenOf(users["admin"], 888, 7 * 86400);
    const std::uint64_t admin_id = users["admin"].ID, staff_id = users["staff"].ID, manager_id = users["manager"].ID;
    // role becomes the current role and list the complete set. They are passed separately so a
    // case can put a forbidden role in the list alone, as x2 does with 8881 behind a permitted
    // 9528.
    auto reg = [](const std::string& name, std::uint64_t role, std::vector<std::uint64_t> list) {
        return json{{"userName", name}, {"passWord", "p"}, {"nickName", "N"}, {"authorityId", role},
                    {"authorityIds", list}};
    };

    struct Case {
        const char* name;
        // Points at one of the two token strings above, which outlive the cases.
        const std::string* token;
        const char* method;
        const char* path;
        json body;
        std::string msg;  // empty: done
    };
    // The cases run in order against one database. Role 4242 must be created before y1 can be
    // registered with it, and x3 and staff's new roles show up in the final lists. A refusal over
    // a role names the offending one, so {9528, 888} is answered with 888.
    const Case cases[] = {
        {"register an administrator", &manager, "POST", "/user/admin_register", reg("x1", 888, {888}),
         "无权分配该角色: 888"},
        {"register with a role of another branch in the list", &manager, "POST", "/user/admin_register",
         reg("x2", 9528, {9528, 8881}), "无权分配该角色: 8881"},
        {"register with its own child role", &manager, "POST", "/user/admin_register", reg("x3", 9600, {9600}), ""},
        {"edit the administrator", &manager, "PUT", "/user/setUserInfo", {{"ID", admin_id}, {"nickName", "pwned"}},
         "无权修改该用户"},
        {"freeze the administrator", &manager, "PUT", "/user/setUserInfo", {{"ID", admin_id}, {"enable", 2}},
         "无权修改该用户"},
        {"reset the administrator's password", &manager, "POST", "/user/resetPassword", {{"ID", admin_id}},
         "无权修改该用户"},
        {"delete the administrator", &manager, "DELETE", "/user/deleteUser", {{"id", admin_id}}, "无权修改该用户"},
        {"take the administrator's roles", &manager, "POST", "/user/setUserAuthorities",
         {{"ID", admin_id}, {"authorityIds", {9600}}}, "无权修改该用户"},
        {"give a user below the administrator role", &manager, "POST", "/user/setUserAuthorities",
         {{"ID", staff_id}, {"authorityIds", {888}}}, "无权分配该角色: 888"},
        {"give oneself the administrator role", &manager, "PUT", "/user/setUserInfo",
         {{"ID", manager_id}, {"authorityIds", {9528, 888}}}, "无权分配该角色: 888"},
        {"reset the password of a user below", &manager, "POST", "/user/resetPassword", {{"ID", staff_id}}, ""},
        {"give a user below its own role", &manager, "POST", "/user/setUserAuthorities",
         {{"ID", staff_id}, {"authorityIds", {9600, 9528}}}, ""},
        {"the administrator creates a role", &admin, "POST", "/authority/createAuthority",
         {{"authorityId", 4242}, {"authorityName", "fresh"}, {"parentId", 0}}, ""},
        {"and registers a user with it", &admin, "POST", "/user/admin_register", reg("y1", 4242, {4242}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r = Call(dir, c.method, c.path, *c.token, c.body.dump());
        if (c.msg.empty()) {
            EXPECT_EQ(Code(r), 0) << r.http.body;
        } else {
            // A refusal must carry both the code and the exact message, which tells an unreachable
            // user from an unassignable role.
            EXPECT_EQ(Code(r), 7) << r.http.body;
            EXPECT_EQ(Msg(r), c.msg);
        }
    }

    // The answers alone do not prove that a refused change wrote nothing, so the rows are read
    // directly from here on.
    auto column = [&](const std::string& sql) { return db.Column(sql); };
    const std::string admin_where = " FROM sys_users WHERE id = " + std::to_string(admin_id);
    EXPECT_TRUE(utils::BcryptCheck("admin-pass", column("SELECT password" + admin_where)[0]));
    EXPECT_EQ(column("SELECT nick_name" + admin_where), Strings{"nick-admin"});
    EXPECT_EQ(column("SELECT enable" + admin_where), Strings{"1"});
    // A user that was not deleted has no deletion time, which reads here as an empty string.
    EXPECT_EQ(column("SELECT deleted_at" + admin_where), Strings{""});
    EXPECT_EQ(column("SELECT sys_authority_authority_id FROM sys_user_authority WHERE sys_user_id = " +
                     std::to_string(admin_id) + " ORDER BY 1"),
              (Strings{"888", "8881", "9528"}));
    // The request for {9528, 888} was refused as a whole: no row for 888 was added.
    EXPECT_EQ(column("SELECT sys_authority_authority_id FROM sys_user_authority WHERE sys_user_id = " +
                     std::to_string(manager_id)),
              Strings{"9528"});
    EXPECT_TRUE(utils::BcryptCheck(
        "Reset-Me-9", column("SELECT password FROM sys_users WHERE id = " + std::to_string(staff_id))[0]));
    // x1 and x2 were refused and must have left no row behind, not even a partly registered one.
    EXPECT_EQ(column("SELECT username FROM sys_users WHERE username IN ('x1', 'x2', 'x3', 'y1') ORDER BY username"),
              (Strings{"x3", "y1"}));
    EXPECT_EQ(column("SELECT authority_id FROM sys_users WHERE username = 'y1'"), Strings{"4242"});

    // The list shows a non-root role only the users within its reach; the administrator sees everyone.
    auto listed = [&](const std::string& token) {
        // A page of 10 holds all five users, so total can be compared with the names on this
        // single page.
        Reply r = Call(dir, "POST", "/user/getUserList", token, R"({"page": 1, "pageSize": 10})");
        EXPECT_EQ(Code(r), 0) << r.http.body;
        std::set<std::string> names;
        for (const auto& u : r.body["data"]["list"]) names.insert(u.value("userName", ""));
        // The set drops repeated names, so a user counted once for each role it holds, such as the
        // administrator with three, would make total too large.
        EXPECT_EQ(r.body["data"].value("total", -1), static_cast<int>(names.size()));
        return names;
    };
    // x3 is here through role 9600. y1 is missing because role 4242 was created with parent 0,
    // outside manager's branch.
    EXPECT_EQ(listed(manager), (std::set<std::string>{"manager", "staff", "x3"}));
    EXPECT_EQ(listed(admin), (std::set<std::string>{"admin", "manager", "staff", "x3", "y1"}));
}

}  // namespace
