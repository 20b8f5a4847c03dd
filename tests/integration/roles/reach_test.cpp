// Roles acting on roles through the real binary over a seeded console database, with tokens of the seeded roles:
// 888 (a root role), 9528 (top level, no child) and 8881 (below 888). A lower role acts only on the roles below it
// and hands out only what it holds; every refused request leaves the tables and the decisions as they were.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "integration/console_access/console_fixture.h"
#include "integration/seed/seed_fixture.h"
#include "model/system/sys_base_menu.h"
#include "platform/sql/query.h"

namespace {

using consoletest::Call;
using consoletest::Reply;
using consoletest::ServerDir;
using consoletest::Token;
using nlohmann::json;
using Strings = std::vector<std::string>;

// The server's refusal texts, by which the tests tell apart who said no. The first is for a role
// the caller may not change, its own included. The second is for a permitted target with a grant
// the caller lacks. The third comes when the caller has no rule for the route at all.
constexpr const char* kNotYourRole = "无权操作该角色";
constexpr const char* kBeyond = "无权授予超出自身的权限";
constexpr const char* kDenied = "权限不足";

// The tables that hold what roles are and may do, each as sorted rows.
struct RoleState {
    Strings roles, data, menus, buttons, rules;
    // The comparison includes the order of the rows, so State() has to sort each query; otherwise
    // equal tables could look different.
    bool operator==(const RoleState&) const = default;
};

// gtest finds this by argument lookup and uses it to show both states when a comparison fails.
void PrintTo(const RoleState& s, std::ostream* os) {
    for (const Strings* part : {&s.roles, &s.data, &s.menus, &s.buttons, &s.rules}) {
        *os << "\n ";
        for (const auto& row : *part) *os << " " << row;
    }
}

// Gives each test a freshly seeded database and a server process of its own. Requests go through
// As(), which signs them for a role. Effects are read back with SQL by State() and the helpers
// ending in Of, past the server, so a wrong answer and a wrong table show up separately.
class RoleReach : public seedtest::Seed {
protected:
    void SetUp() override {
        seedtest::Seed::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // asked for here before db or scratch is used.
        if (HasFatalFailure()) return;
        seedtest::InitContext ctx = Context();
        // The counts used further down, such as 40 rules for 9528 and 93 for 888, hold only if the
        // seeding ran in full.
        ASSERT_EQ(RunAll(ctx).size(), 9u);
        // Two buttons on the seeded menu 2 ("about"), which 9528 holds.
        for (const char* name : {"export", "purge"}) {
            model::system::SysBaseMenuBtn b;
            b.Name = name;
            b.SysBaseMenuID = 2;
            db->Model<model::system::SysBaseMenuBtn>().Create(b);
            // The ids are generated by the database, so they are kept here for the requests and
            // for the expected rows.
            buttons.push_back(b.ID);
        }
        dir = std::make_unique<ServerDir>(consoletest::Primary(*scratch));
        // The server starts last, after the seed and the buttons, so the rules it loads at start
        // are the seeded ones.
        child = dir->Start();
        // A request sent before the server listens would fail for a reason that has nothing to do
        // with roles. If it does not come up, its output says why.
        ASSERT_TRUE(dir->WaitServing(*child)) << srvtest::Output(*child);
    }

    // A token is good only while its user lives and holds the role: admin (1) holds 888, demo_user (2) 9528; any
    // other role gets a user of its own, written before its first request.
    std::uint64_t TokenUser(std::uint64_t role) {
        if (role == 888) return 1;
        if (role == 9528) return 2;
        // The offset keeps these users clear of the two seeded ones: role 9600 gets user 109600.
        const std::uint64_t id = 100000 + role;
        // The insertion succeeds only the first time an id is seen, so the user row is written
        // once however many requests the role makes.
        if (token_users.insert(id).second) consoletest::SeedTokenUsers(*scratch, {id}, {role});
        return id;
    }
    // Sends one request in the name of a role: finds or writes a user holding it, puts the user
    // and the role in a token, and sends the body as JSON text.
    Reply As(std::uint64_t role, const std::string& method, const std::string& path, const json& body) {
        return Call(*dir, method, path, Token({.id = TokenUser(role), .role = role}), body.dump());
    }
    Reply As(std::uint64_t role, const std::string& path, const json& body) { return As(role, "POST", path, body); }

    // A reply that is not a JSON object, or has no code, counts as -1. It then fails a check for 0
    // as well as a check for 7.
    static int Code(const Reply& r) { return r.body.is_object() ? r.body.value("code", -1) : -1; }
    // Without a JSON object the raw body is returned, so a failed comparison shows what the server
    // did send.
    static std::string Msg(const Reply& r) { return r.body.is_object() ? r.body.value("msg", "") : r.http.body; }

    // Reads every row of the five tables and not just those of the roles in a request, so a change
    // to a bystander shows as well. CONCAT_WS exists on both servers and turns each row into one
    // text, and ORDER BY 1 sorts by that text.
    RoleState State() const {
        return {Col("SELECT CONCAT_WS('|', authority_id, parent_id, authority_name) FROM sys_authorities ORDER BY 1"),
                Col("SELECT CONCAT_WS('|', sys_authority_authority_id, data_authority_id_authority_id) FROM "
                    "sys_data_authority_id ORDER BY 1"),
                Col("SELECT CONCAT_WS('|', sys_authority_authority_id, sys_base_menu_id) FROM sys_authority_menus "
                    "ORDER BY 1"),
                Col("SELECT CONCAT_WS('|', authority_id, sys_menu_id, sys_base_menu_btn_id) FROM sys_authority_btns "
                    "ORDER BY 1"),
                Col("SELECT CONCAT_WS('|', v0, v2, v1) FROM casbin_rule ORDER BY 1")};
    }
    // Gives the rules as "METHOD path", for example POST /menu/getMenu, sorted as text. The role
    // is put in quotes because v0 is a text column, which PostgreSQL does not compare with a
    // number.
    Strings RulesOf(std::uint64_t role) const {
        return Col("SELECT CONCAT_WS(' ', v2, v1) FROM casbin_rule WHERE v0 = '" + std::to_string(role) +
                   "' ORDER BY 1");
    }
    // The role is appended as a bare number, since these id columns are numeric. The prefix
    // therefore has to end with the comparison itself.
    Strings Of(const char* sql_prefix, std::uint64_t role) const {
        return Col(std::string(sql_prefix) + std::to_string(role) + " ORDER BY 1");
    }
    Strings MenusOf(std::uint64_t role) const {
        return Of("SELECT sys_base_menu_id FROM sys_authority_menus WHERE sys_authority_authority_id = ", role);
    }
    Strings DataOf(std::uint64_t role) const {
        return Of(
            "SELECT data_authority_id_authority_id FROM sys_data_authority_id WHERE sys_authority_authority_id = ",
            role);
    }
    Strings ButtonsOf(std::uint64_t role) const {
        return Of(
            "SELECT CONCAT_WS(':', sys_menu_id, sys_base_menu_btn_id) FROM sys_authority_btns WHERE "
            "authority_id = ",
            role);
    }
    // Builds the text ButtonsOf() returns for a button of menu 2, where i counts in the order of
    // creation: 0 is export, 1 is purge.
    std::string Button(int i) const { return "2:" + std::to_string(buttons[i]); }

    // Role 9528's seeded rules plus the role routes the seed leaves out, given by the administrator.
    void GiveLowerRoleTheRoleRoutes() {
        // updateCasbin replaces the whole list, so the 40 current rules are read first and sent
        // back with three more, 43 in all. Sending only the three would take every other route
        // from 9528.
        Reply own = As(888, "/casbin/getPolicyPathByAuthorityId", {{"authorityId", 9528}});
        ASSERT_EQ(Code(own), 0) << own.http.body;
        json rules = own.body["data"]["paths"];
        ASSERT_EQ(rules.size(), 40u);
        for (const auto& [path, method] : {std::pair{"/authority/copyAuthority", "POST"},
                                           {"/authority/updateAuthority", "PUT"},
                                           {"/authorityBtn/setAuthorityBtn", "POST"}})
            rules.push_back({{"path", path}, {"method", method}});
        // With these routes granted, a request by 9528 gets past the engine, and the role checks
        // behind it are what answers.
        Reply given = As(888, "/casbin/updateCasbin", {{"authorityId", 9528}, {"casbinInfos", rules}});
        ASSERT_EQ(Code(given), 0) << given.http.body;
        // Only the first button is given, which leaves the second as something 9528 cannot hand
        // on.
        Reply button = As(888, "/authorityBtn/setAuthorityBtn",
                          {{"authorityId", 9528}, {"menuID", 2}, {"selected", {buttons[0]}}});
        ASSERT_EQ(Code(button), 0) << button.http.body;
    }

    std::vector<std::uint64_t> buttons;
    // Members are destroyed in reverse order, so the child process handle goes before the
    // directory object it was started from.
    std::unique_ptr<ServerDir> dir;
    std::unique_ptr<testsupport::Child> child;
    // The ids of users already written in this test.
    std::set<std::uint64_t> token_users;
};

INSTANTIATE_TEST_SUITE_P(Servers, RoleReach, testing::Values(dbtest::Kind::MySQL, dbtest::Kind::Postgres),
                         seedtest::KindName);

json Roles(std::initializer_list<int> ids) {
    // Starting from an array matters for an empty list, which would otherwise be sent as null.
    // Roles({9600, 888}) gives two objects, each with one authorityId.
    json out = json::array();
    for (int id : ids) out.push_back({{"authorityId", id}});
    return out;
}

json Menus(std::initializer_list<int> ids) {
    json out = json::array();
    for (int id : ids) out.push_back({{"ID", id}});
    return out;
}

TEST_P(RoleReach, ALowerRoleNeverLiftsARoleAboveItself) {
    GiveLowerRoleTheRoleRoutes();
    // A role of its own below it, for the grants beyond what 9528 holds.
    Reply made = As(9528, "/authority/createAuthority",
                    {{"authorityId", 9600}, {"authorityName", "helper"}, {"parentId", 9528}});
    ASSERT_EQ(Code(made), 0) << made.http.body;

    Reply own_rules = As(9528, "/casbin/getPolicyPathByAuthorityId", {{"authorityId", 9528}});
    ASSERT_EQ(Code(own_rules), 0) << own_rules.http.body;
    // The caller's current list plus two user routes. It starts from a list the server itself
    // returned, so the role check and not a malformed entry is what refuses it.
    json with_reset = own_rules.body["data"]["paths"];
    with_reset.push_back({{"path", "/user/resetPassword"}, {"method", "POST"}});
    with_reset.push_back({{"path", "/user/deleteUser"}, {"method", "DELETE"}});

    struct Case {
        const char* name;
        std::uint64_t caller;
        const char* method;
        const char* path;
        json body;
        // Looked for inside the message, so the server may put other words around it.
        const char* refusal;
    };
    // The target role is judged before the grant. Adding 888 to the data rights of 9528 is wrong
    // on both counts, yet the expected answer is that the role is not the caller's. Only requests
    // aimed at the child 9600, or creating a role below 9528, get as far as the second refusal.
    // Some cases break a single rule: the lists for 888 hold only /base/login, which 9528 has
    // itself, and the copy at the top takes an allowed parent away from nothing but its place, 0.
    const Case cases[] = {
        {"data rights of its own role, adding 888",
         9528,
         "POST",
         "/authority/setDataAuthority",
         {{"authorityId", 9528}, {"dataAuthorityId", Roles({9528, 8881, 888})}},
         kNotYourRole},
        {"data rights on 888 for its child",
         9528,
         "POST",
         "/authority/setDataAuthority",
         {{"authorityId", 9600}, {"dataAuthorityId", Roles({9600, 888})}},
         kBeyond},
        {"rules of its own role, adding user take-over",
         9528,
         "POST",
         "/casbin/updateCasbin",
         {{"authorityId", 9528}, {"casbinInfos", with_reset}},
         kNotYourRole},
        {"rules of 888",
         9528,
         "POST",
         "/casbin/updateCasbin",
         {{"authorityId", 888}, {"casbinInfos", {{{"path", "/base/login"}, {"method", "POST"}}}}},
         kNotYourRole},
        {"rules of 8881, beside it",
         9528,
         "POST",
         "/casbin/updateCasbin",
         {{"authorityId", 8881}, {"casbinInfos", with_reset}},
         kNotYourRole},
        {"rules of its parent 888, by 8881",
         8881,
         "POST",
         "/casbin/updateCasbin",
         {{"authorityId", 888}, {"casbinInfos", {{{"path", "/base/login"}, {"method", "POST"}}}}},
         kNotYourRole},
        {"rules it lacks, for its child",
         9528,
         "POST",
         "/casbin/updateCasbin",
         {{"authorityId", 9600}, {"casbinInfos", {{{"path", "/user/resetPassword"}, {"method", "POST"}}}}},
         kBeyond},
        {"a copy of 888",
         9528,
         "POST",
         "/authority/copyAuthority",
         {{"authority", {{"authorityId", 9700}, {"authorityName", "admin2"}, {"parentId", 9528}}},
          {"oldAuthorityId", 888}},
         kNotYourRole},
        {"a copy of its own role at the top",
         9528,
         "POST",
         "/authority/copyAuthority",
         {{"authority", {{"authorityId", 9700}, {"authorityName", "twin"}, {"parentId", 0}}}, {"oldAuthorityId", 9528}},
         kNotYourRole},
        {"a role at the top",
         9528,
         "POST",
         "/authority/createAuthority",
         {{"authorityId", 9701}, {"authorityName", "top"}, {"parentId", 0}},
         kNotYourRole},
        {"a role below 888",
         9528,
         "POST",
         "/authority/createAuthority",
         {{"authorityId", 9701}, {"authorityName", "under-admin"}, {"parentId", 888}},
         kNotYourRole},
        {"a role below it seeing 888's data",
         9528,
         "POST",
         "/authority/createAuthority",
         {{"authorityId", 9701}, {"authorityName", "spy"}, {"parentId", 9528}, {"dataAuthorityId", Roles({888})}},
         kBeyond},
        {"its own role moved below 888",
         9528,
         "PUT",
         "/authority/updateAuthority",
         {{"authorityId", 9528}, {"authorityName", "moved"}, {"parentId", 888}},
         kNotYourRole},
        {"its child moved out below 888",
         9528,
         "PUT",
         "/authority/updateAuthority",
         {{"authorityId", 9600}, {"authorityName", "helper"}, {"parentId", 888}},
         kNotYourRole},
        {"8881 pulled below it",
         9528,
         "PUT",
         "/authority/updateAuthority",
         {{"authorityId", 8881}, {"authorityName", "taken"}, {"parentId", 9528}},
         kNotYourRole},
        {"888 deleted", 9528, "POST", "/authority/deleteAuthority", {{"authorityId", 888}}, kNotYourRole},
        {"its own role deleted", 9528, "POST", "/authority/deleteAuthority", {{"authorityId", 9528}}, kNotYourRole},
        {"menus of its own role",
         9528,
         "POST",
         "/menu/addMenuAuthority",
         {{"authorityId", 9528}, {"menus", Menus({1, 2, 3, 4, 7})}},
         kNotYourRole},
        {"menus it lacks, for its child",
         9528,
         "POST",
         "/menu/addMenuAuthority",
         {{"authorityId", 9600}, {"menus", Menus({1, 3})}},
         kBeyond},
        {"buttons of its own role",
         9528,
         "POST",
         "/authorityBtn/setAuthorityBtn",
         {{"authorityId", 9528}, {"menuID", 2}, {"selected", {buttons[0], buttons[1]}}},
         kNotYourRole},
        {"a button it lacks, for its child",
         9528,
         "POST",
         "/authorityBtn/setAuthorityBtn",
         {{"authorityId", 9600}, {"menuID", 2}, {"selected", {buttons[1]}}},
         kBeyond},
    };
    // Taken after the preparation, so the child 9600 and the added routes are part of what must
    // stay.
    const RoleState before = State();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r = As(c.caller, c.method, c.path, c.body);
        // A refusal carries code 7 in the body, and success carries 0.
        EXPECT_EQ(Code(r), 7) << r.http.body;
        EXPECT_NE(Msg(r).find(c.refusal), std::string::npos) << Msg(r);
        // Compared after each request and not once at the end, so the trace names the one that
        // changed something.
        EXPECT_EQ(State(), before);
    }
    // The engine decides as before: 9528 still may not reset passwords, and the administrator keeps its rights.
    EXPECT_EQ(Msg(As(9528, "/user/resetPassword", {{"ID", 1}})), kDenied);
    // This counts the rows in the table. The request at the end asks the running server for the
    // same 93, so a loss on either side would show.
    EXPECT_EQ(RulesOf(888).size(), 93u);
    Reply admin = As(888, "/authority/getAuthorityList", {{"page", 1}, {"pageSize", 10}});
    EXPECT_EQ(Code(admin), 0) << admin.http.body;
    Reply admin_rules = As(888, "/casbin/getPolicyPathByAuthorityId", {{"authorityId", 888}});
    EXPECT_EQ(admin_rules.body["data"]["paths"].size(), 93u);
}

TEST_P(RoleReach, ARootRoleDoesAllOfIt) {
    Reply admin_rules = As(888, "/casbin/getPolicyPathByAuthorityId", {{"authorityId", 888}});
    json rules = admin_rules.body["data"]["paths"];
    ASSERT_EQ(rules.size(), 93u);
    // The new list is the 93 current rules and one more. The update replaces everything, so the
    // root role would lose its own routes if only the new rule were sent.
    rules.push_back({{"path", "/extra/route"}, {"method", "POST"}});

    struct Step {
        const char* name;
        const char* method;
        const char* path;
        json body;
    };
    // The steps run in this order on one database and build on each other: the copy 9700 has to
    // exist before the last step can delete it. The expectations below describe the state after
    // all nine.
    const Step steps[] = {
        {"data rights of 9528, adding 888",
         "POST",
         "/authority/setDataAuthority",
         {{"authorityId", 9528}, {"dataAuthorityId", Roles({9528, 8881, 888})}}},
        {"rules of its own role", "POST", "/casbin/updateCasbin", {{"authorityId", 888}, {"casbinInfos", rules}}},
        {"rules of 9528",
         "POST",
         "/casbin/updateCasbin",
         {{"authorityId", 9528}, {"casbinInfos", {{{"path", "/user/resetPassword"}, {"method", "POST"}}}}}},
        {"a copy of 888 at the top",
         "POST",
         "/authority/copyAuthority",
         {{"authority", {{"authorityId", 9700}, {"authorityName", "admin2"}, {"parentId", 0}}},
          {"oldAuthorityId", 888}}},
        {"8881 moved below 9528",
         "PUT",
         "/authority/updateAuthority",
         {{"authorityId", 8881}, {"authorityName", "moved"}, {"parentId", 9528}}},
        {"menus of 9528", "POST", "/menu/addMenuAuthority", {{"authorityId", 9528}, {"menus", Menus({1, 2, 3})}}},
        {"buttons of 9528",
         "POST",
         "/authorityBtn/setAuthorityBtn",
         {{"authorityId", 9528}, {"menuID", 2}, {"selected", {buttons[0], buttons[1]}}}},
        {"a role at the top",
         "POST",
         "/authority/createAuthority",
         {{"authorityId", 9701}, {"authorityName", "top"}, {"parentId", 0}}},
        {"the copy deleted", "POST", "/authority/deleteAuthority", {{"authorityId", 9700}}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        Reply r = As(888, s.method, s.path, s.body);
        EXPECT_EQ(Code(r), 0) << r.http.body;
    }
    // The request named all three roles, and the stored rows are exactly those.
    EXPECT_EQ(DataOf(9528), (Strings{"888", "8881", "9528"}));
    EXPECT_EQ(RulesOf(888).size(), 94u);
    // The 40 seeded rules gave way to this single one, since the list is replaced and not
    // extended.
    EXPECT_EQ(RulesOf(9528), Strings{"POST /user/resetPassword"});
    EXPECT_EQ(Col("SELECT CONCAT_WS('|', authority_name, parent_id) FROM sys_authorities WHERE authority_id = 8881"),
              Strings{"moved|9528"});
    EXPECT_EQ(MenusOf(9528), (Strings{"1", "2", "3"}));
    EXPECT_EQ(ButtonsOf(9528), (Strings{Button(0), Button(1)}));
    // The request for 9701 named no menus and no rules. A new role starts with menu 1 and the
    // eight default rules.
    EXPECT_EQ(MenusOf(9701), Strings{"1"});
    EXPECT_EQ(RulesOf(9701).size(), 8u);
    EXPECT_TRUE(Col("SELECT authority_id FROM sys_authorities WHERE authority_id = 9700").empty());
    // Rules sit in a table of their own, keyed by the role's number. If they outlived the role, a
    // later role with the same number would inherit them.
    EXPECT_TRUE(RulesOf(9700).empty());
    // The new rules decide at once: 9528 may now reset passwords, and lost its other routes.
    EXPECT_NE(Msg(As(9528, "/user/resetPassword", {{"ID", 1}})), kDenied);
    EXPECT_EQ(Msg(As(9528, "/authority/getAuthorityList", {{"page", 1}, {"pageSize", 10}})), kDenied);
}

// Even a root role cannot put a role under itself or under one of its own children: both would drop out of the tree.
TEST_P(RoleReach, NoRoleIsMovedInsideItself) {
    const RoleState before = State();
    // The role itself is the shortest loop, and its child 8881 is a loop of two.
    for (std::uint64_t parent : {888u, 8881u}) {
        SCOPED_TRACE(parent);
        Reply r = As(888, "PUT", "/authority/updateAuthority",
                     {{"authorityId", 888}, {"authorityName", "moved"}, {"parentId", parent}});
        EXPECT_EQ(Code(r), 7) << r.http.body;
        EXPECT_NE(Msg(r).find("父角色不能是该角色自身或其子角色"), std::string::npos) << r.http.body;
    }
    EXPECT_EQ(State(), before);
    // The same kind of request is accepted when the new parent lies outside the moved role's own
    // branch, so the refusals above are about the loop and not about moving as such.
    Reply beside = As(888, "PUT", "/authority/updateAuthority",
                      {{"authorityId", 8881}, {"authorityName", "moved"}, {"parentId", 9528}});
    EXPECT_EQ(Code(beside), 0) << beside.http.body;
}

TEST_P(RoleReach, ALowerRoleGrantsItsChildrenPartsOfWhatItHolds) {
    GiveLowerRoleTheRoleRoutes();
    struct Step {
        const char* name;
        const char* method;
        const char* path;
        json body;
    };
    // The order matters. The child gets its rules, menus, button and data rights before it is
    // copied, so the copy has something to take over. While 9601 sits below 9600 it is a
    // grandchild of 9528, and the last step still may move it, so the caller's reach goes down
    // more than one level.
    const Step steps[] = {
        {"a child",
         "POST",
         "/authority/createAuthority",
         {{"authorityId", 9600}, {"authorityName", "helper"}, {"parentId", 9528}, {"dataAuthorityId", Roles({9600})}}},
        {"some of its rules",
         "POST",
         "/casbin/updateCasbin",
         {{"authorityId", 9600},
          {"casbinInfos",
           {{{"path", "/menu/getMenu"}, {"method", "POST"}},
            {{"path", "/authority/getAuthorityList"}, {"method", "POST"}}}}}},
        {"some of its menus", "POST", "/menu/addMenuAuthority", {{"authorityId", 9600}, {"menus", Menus({1, 2})}}},
        {"its button",
         "POST",
         "/authorityBtn/setAuthorityBtn",
         {{"authorityId", 9600}, {"menuID", 2}, {"selected", {buttons[0]}}}},
        {"data rights within its own",
         "POST",
         "/authority/setDataAuthority",
         {{"authorityId", 9600}, {"dataAuthorityId", Roles({9600, 9528, 8881})}}},
        {"a copy of the child below the child",
         "POST",
         "/authority/copyAuthority",
         {{"authority", {{"authorityId", 9601}, {"authorityName", "copy"}, {"parentId", 9600}}},
          {"oldAuthorityId", 9600}}},
        {"the copy moved up below 9528",
         "PUT",
         "/authority/updateAuthority",
         {{"authorityId", 9601}, {"authorityName", "copy2"}, {"parentId", 9528}}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        Reply r = As(9528, s.method, s.path, s.body);
        EXPECT_EQ(Code(r), 0) << r.http.body;
    }
    // The new role's default rules are those of the eight 9528 holds: it lacks PUT /user/setUserInfo. They were
    // replaced by the two granted above, which the copy has too.
    EXPECT_EQ(RulesOf(9600), (Strings{"POST /authority/getAuthorityList", "POST /menu/getMenu"}));
    // The copy was moved after it was made, so these comparisons also show that changing name and
    // parent left its rules, menus and buttons alone.
    EXPECT_EQ(RulesOf(9601), RulesOf(9600));
    EXPECT_EQ(MenusOf(9600), (Strings{"1", "2"}));
    EXPECT_EQ(MenusOf(9601), (Strings{"1", "2"}));
    EXPECT_EQ(ButtonsOf(9600), Strings{Button(0)});
    EXPECT_EQ(ButtonsOf(9601), Strings{Button(0)});
    // The child was created with data rights on itself only. The later request replaced that list
    // with these three.
    EXPECT_EQ(DataOf(9600), (Strings{"8881", "9528", "9600"}));
    EXPECT_EQ(Col("SELECT CONCAT_WS('|', authority_name, parent_id) FROM sys_authorities WHERE authority_id = 9601"),
              Strings{"copy2|9528"});

    // The child acts with what it was given, and only within its own reach.
    EXPECT_EQ(Code(As(9600, "/authority/getAuthorityList", {{"page", 1}, {"pageSize", 10}})), 0);
    // The two rules of 9600 do not cover this route, so the engine turns the request away and the
    // question whose role it is does not come up.
    EXPECT_EQ(Msg(As(9600, "/authority/createAuthority", {{"authorityId", 9602}, {"authorityName", "x"}})), kDenied);

    Reply gone = As(9528, "/authority/deleteAuthority", {{"authorityId", 9601}});
    EXPECT_EQ(Code(gone), 0) << gone.http.body;
    // Rules and menus are stored apart from the role's own row, so the deletion has to reach each
    // of these tables.
    EXPECT_TRUE(RulesOf(9601).empty());
    EXPECT_TRUE(MenusOf(9601).empty());

    // A fresh child of a role that holds only seven of the eight default rules gets those seven.
    Reply fresh =
        As(9528, "/authority/createAuthority", {{"authorityId", 9603}, {"authorityName", "fresh"}, {"parentId", 9600}});
    ASSERT_EQ(Code(fresh), 0) << fresh.http.body;
    // The parent 9600 holds only one of these seven, POST /menu/getMenu. The defaults are
    // therefore measured against the caller, 9528, and not against the role the new one is placed
    // under.
    EXPECT_EQ(RulesOf(9603),
              (Strings{"GET /user/getUserInfo", "POST /base/login", "POST /jwt/jsonInBlacklist", "POST /menu/getMenu",
                       "POST /user/admin_register", "POST /user/changePassword", "POST /user/setUserAuthority"}));
}

TEST_P(RoleReach, UpdateCasbinChangesAllOrNothing) {
    const Strings before = RulesOf(9528);
    // Without a known starting count, comparing an empty list with an empty list would pass as
    // unchanged.
    ASSERT_EQ(before.size(), 40u);
    struct Case {
        const char* name;
        json infos;
    };
    // A slash and 120 letters make 121 characters, more than the 100 the path column takes.
    const std::string long_path = "/" + std::string(120, 'p');
    // The first two lists begin with a valid pair, which would be left in the table if the old
    // rules were cleared and the write then stopped halfway.
    const Case cases[] = {
        {"one pair twice",
         {{{"path", "/base/login"}, {"method", "POST"}},
          {{"path", "/menu/getMenu"}, {"method", "POST"}},
          {{"path", "/base/login"}, {"method", "POST"}}}},
        {"a path longer than its column",
         {{{"path", "/base/login"}, {"method", "POST"}}, {{"path", long_path}, {"method", "POST"}}}},
        {"no pair", json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sent by the root role, which may change 9528, so the refusal can only come from the list
        // itself.
        Reply r = As(888, "/casbin/updateCasbin", {{"authorityId", 9528}, {"casbinInfos", c.infos}});
        EXPECT_EQ(Code(r), 7) << r.http.body;
        EXPECT_EQ(RulesOf(9528), before);
        // The engine kept them too.
        EXPECT_EQ(Code(As(9528, "/authority/getAuthorityList", {{"page", 1}, {"pageSize", 10}})), 0);
    }
}

TEST_P(RoleReach, AFailedLookUpIsNotATakenId) {
    // The server has created its tables at start; the role table goes afterwards.
    scratch->Exec("DROP TABLE sys_authorities");
    const std::string creation_failed = global::TranslateIn("en", "general.creationFailErr");
    const std::string copy_failed = global::TranslateIn("en", "general.copyFailErr");
    // Stops here if the look-up merely gave the key back, because the comparisons below would then
    // not be about a real message.
    ASSERT_NE(creation_failed, "general.creationFailErr");
    struct Case {
        const char* name;
        std::uint64_t caller;
        const char* path;
        json body;
        std::string msg;
    };
    // Both kinds of caller are tried, since a lower role's request is also checked for reach; the
    // answer has to be the plain failure text whichever check meets the missing table first. There
    // is no copy by 9528, because its seeded rules lack that route and the engine would answer
    // instead.
    const Case cases[] = {
        {"create by a root role",
         888,
         "/authority/createAuthority",
         {{"authorityId", 9800}, {"authorityName", "n"}, {"parentId", 0}},
         creation_failed},
        {"create by a lower role",
         9528,
         "/authority/createAuthority",
         {{"authorityId", 9800}, {"authorityName", "n"}, {"parentId", 9528}},
         creation_failed},
        {"copy by a root role",
         888,
         "/authority/copyAuthority",
         {{"authority", {{"authorityId", 9800}, {"authorityName", "n"}, {"parentId", 0}}}, {"oldAuthorityId", 9528}},
         copy_failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r = As(c.caller, c.path, c.body);
        EXPECT_EQ(Code(r), 7) << r.http.body;
        // The whole message is compared, so any detail of the database error added to it would
        // fail the test.
        EXPECT_EQ(Msg(r), c.msg);
    }
    // The cause is in the log, not in the answer.
    EXPECT_TRUE(dir->WaitForLog("error", "sys_authorities")) << dir->Log("error");
    // The rule table still exists, and the role that was not created must have left nothing in it.
    EXPECT_TRUE(RulesOf(9800).empty());
}

}  // namespace
