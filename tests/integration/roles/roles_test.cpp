// The role and button-right endpoints: requests with their answers and the rows they leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "integration/roles/roles_fixture.h"
#include "router/handle.h"
#include "support/test_assembly.h"

namespace {

using nlohmann::json;
using rolestest::Answer;
using Strings = std::vector<std::string>;
using model::system::request::CasbinInfo;

// Follows the translated failure text and a space, both when creating a role and when copying one
// to an id already in use.
const char* const kIdTaken = "存在相同角色id";

// The eight rules of a new role, in the order they are given to the policy engine.
const std::vector<std::pair<std::string, std::string>> kDefaultRules = {
    {"/menu/getMenu", "POST"},        {"/jwt/jsonInBlacklist", "POST"}, {"/base/login", "POST"},
    {"/user/admin_register", "POST"}, {"/user/changePassword", "POST"}, {"/user/setUserAuthority", "POST"},
    {"/user/setUserInfo", "PUT"},     {"/user/getUserInfo", "GET"},
};

// The policy engine's rules of a role as (path, method), in its order.
std::vector<std::pair<std::string, std::string>> EngineRules(std::uint64_t role) {
    // Asks the policy engine, not casbin_rule, so together with RulesOf it shows a change that
    // reached only one of the two.
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : testsupport::SystemServices().casbin_service.GetPolicyPathByAuthorityId(role))
        out.emplace_back(r.Path, r.Method);
    return out;
}

// Text order, while the table helpers sort ids as numbers: "10" precedes "9" here. The two agree
// as long as the ids compared have the same number of digits.
Strings Sorted(Strings s) {
    std::sort(s.begin(), s.end());
    return s;
}

// A role tree of an answer as text: id, its data authority in braces, its children in brackets.
std::string Render(const json& role) {
    // Role 1 with data authority 2 and a child 11 gives "1{2}[11]". A list that is empty or absent
    // adds nothing, so a leaf is just its id and the two cases look alike here.
    std::string out = std::to_string(role.value("authorityId", std::uint64_t{0}));
    if (role.contains("dataAuthorityId") && role["dataAuthorityId"].is_array() && !role["dataAuthorityId"].empty()) {
        out += "{";
        for (const auto& d : role["dataAuthorityId"]) out += std::to_string(d.value("authorityId", 0)) + ",";
        // Each entry leaves a comma behind, and the last one is overwritten by the closing brace:
        // "{2,3," becomes "{2,3}". This relies on the list not being empty; otherwise the opening
        // brace would be overwritten.
        out.back() = '}';
    }
    if (role.contains("children") && role["children"].is_array() && !role["children"].empty()) {
        out += "[";
        for (const auto& c : role["children"]) out += Render(c) + ",";
        out.back() = ']';
    }
    return out;
}

ROLES_SUITE(CreateRoles);

// The cases run in order on one database. The first creates role 9000 and the other three must be
// refused, so the checks on 9000 are repeated after each of them to show that a refusal changes
// nothing.
TEST_P(CreateRoles, ANewRoleGetsTheDashboardAndTheEightDefaultRules) {
    struct Case {
        const char* name;
        json body;
        int code;
        std::string msg;
        Strings roles_after;
    };
    // Answers carry code 0 for success and 7 for a refusal. In these bodies two pairs of braces
    // round a key and value make an object and a third makes a list of it: {{{"ID", 42}}} is an
    // array with one menu.
    const Case cases[] = {
        // Menus and data authority of the body: the data authority is kept, the menus give way to the dashboard.
        {"new role",
         {{"authorityId", 9000},
          {"authorityName", "editor"},
          {"parentId", 0},
          {"menus", {{{"ID", 42}}}},
          {"dataAuthorityId", {{{"authorityId", 9528}}}}},
         0,
         T("general.createSuccss"),
         {"9000"}},
        {"taken id",
         {{"authorityId", 9000}, {"authorityName", "other"}, {"parentId", 0}},
         7,
         T("general.creationFailErr") + " " + kIdTaken,
         {"9000"}},
        {"no name", {{"authorityId", 9002}}, 7, "AuthorityName值不能为空", {"9000"}},
        {"no id", {{"authorityName", "nameless"}}, 7, "AuthorityId值不能为空", {"9000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = Call("POST", "/authority/createAuthority", c.body);
        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.msg, c.msg);
        EXPECT_EQ(AllRoles(), c.roles_after);
        // What the first request wrote stays as it was.
        EXPECT_EQ(scratch->Column("SELECT authority_name FROM sys_authorities WHERE authority_id = 9000"),
                  Strings{"editor"});
        // The body asked for menu 42, yet only menu 1 is linked.
        EXPECT_EQ(MenusOf(9000), Strings{"1"});
        // Kept although no role 9528 exists; AllRoles shows only 9000.
        EXPECT_EQ(DataAuthorityOf(9000), Strings{"9528"});
        EXPECT_EQ(EngineRules(9000), kDefaultRules);
    }
    // Three requests were refused but one is logged: the taken id. The two with a required field
    // left out are answered without this log line.
    EXPECT_EQ(log->Count(T("general.creationFail")), 1);

    // The dashboard row was written, since no menu 1 existed: the seed's first menu, field for field.
    EXPECT_EQ(scratch->Column("SELECT CONCAT_WS('|', id, parent_id, path, name, hidden, component, sort, keep_alive, "
                              "title, icon, active_name, default_menu, close_tab, menu_level) FROM sys_base_menus"),
              Strings{GetParam() == dbtest::Kind::MySQL
                          ? "1|0|dashboard|dashboard|0|view/dashboard/index.vue|1|0|仪表盘|odometer||0|0|0"
                          : "1|0|dashboard|dashboard|f|view/dashboard/index.vue|1|f|仪表盘|odometer||f|f|0"});
    // The rule table holds the role's eight rules, no more.
    Strings expected;
    for (const auto& [path, method] : kDefaultRules) expected.push_back(method + " " + path);
    // Both sides are sorted because the table helper orders by path, while the expected list keeps
    // the order of kDefaultRules.
    EXPECT_EQ(Sorted(RulesOf(9000)), Sorted(expected));

    // The answer carries the role as stored, its default router filled in.
    Answer second = Call("POST", "/authority/createAuthority",
                         {{"authorityId", 9001}, {"authorityName", "viewer"}, {"parentId", 9000}});
    // Stops here on failure, because value() throws when the answer has no authority object to
    // read from.
    ASSERT_EQ(second.code, 0) << second.msg;
    EXPECT_EQ(second.data["authority"].value("authorityId", 0), 9001);
    EXPECT_EQ(second.data["authority"].value("defaultRouter", ""), "dashboard");
    EXPECT_EQ(second.data["authority"].value("parentId", 0), 9000);
    EXPECT_FALSE(second.data["authority"].contains("Users"));
    EXPECT_EQ(scratch->Column("SELECT parent_id FROM sys_authorities WHERE authority_id = 9001"), Strings{"9000"});

    // An existing menu 1 is linked as it is, not written again.
    scratch->Exec("UPDATE sys_base_menus SET title = 'Home' WHERE id = 1");
    ASSERT_EQ(Call("POST", "/authority/createAuthority", {{"authorityId", 9003}, {"authorityName", "third"}}).code, 0);
    EXPECT_EQ(MenusOf(9003), Strings{"1"});
    // Without a WHERE, the single row also proves that no second menu was added.
    EXPECT_EQ(scratch->Column("SELECT title FROM sys_base_menus"), Strings{"Home"});
    EXPECT_EQ(EngineRules(9003), kDefaultRules);
    // Menus created later do not collide with the row written with its id.
    EXPECT_GT(AddMenu("later", 2).ID, 1u);
}

ROLES_SUITE(CopyRoles);

// Role 888 is the full source: two menus, buttons, two rules and a data authority. Role 999 has a
// menu and a button but no rules, so a copy of it fails half way. The first copy and 888 are
// checked again after each case, so a refusal that disturbs either is caught at once.
TEST_P(CopyRoles, ACopyHasTheMenusButtonsAndRulesButOnlyTheRequestedDataAuthority) {
    // b is created after a but sorts before it, so the order b, a in the answer can only come from
    // the sort column and not from the ids.
    const auto a = AddMenu("a", 2), b = AddMenu("b", 1), c = AddMenu("c", 3);
    AddRole(9528);
    AddRole(888, 0, {9528}, {a, b});
    AddRole(999, 0, {}, {c});
    Grant(888, a.ID, {11, 12});
    Grant(888, b.ID, {21});
    Grant(999, c.ID, {31});
    GiveRules(888, {{"/api/getAllApis", "POST"}, {"/user/:id", "GET"}});
    const std::string ida = std::to_string(a.ID), idb = std::to_string(b.ID), idc = std::to_string(c.ID);

    auto copy_body = [](std::uint64_t id, std::uint64_t old, json extra = json::object()) {
        json role = {{"authorityId", id}, {"authorityName", "copy-" + std::to_string(id)}, {"parentId", 0}};
        role.update(extra);
        json body = {{"authority", role}};
        // An old id of 0 leaves the key out of the body, which gives the request without a source
        // role.
        if (old) body["oldAuthorityId"] = old;
        return body;
    };
    struct Case {
        const char* name;
        json body;
        int code;
        std::string msg;
        Strings roles_after;
    };
    const Case cases[] = {
        {"copy",
         copy_body(8000, 888, {{"dataAuthorityId", {{{"authorityId", 999}}}}}),
         0,
         T("general.copySuccess"),
         {"888", "999", "8000", "9528"}},
        {"taken id",
         copy_body(8000, 999),
         7,
         T("general.copyFailErr") + " " + kIdTaken,
         {"888", "999", "8000", "9528"}},
        // The policy engine refuses an empty rule list: the half-made copy goes again.
        {"old role without rules",
         copy_body(8001, 999),
         7,
         T("general.copyFailErr") + " 存在相同api,添加失败,请联系管理员",
         {"888", "999", "8000", "9528"}},
        {"no old role", copy_body(8002, 0), 7, "OldAuthorityId值不能为空", {"888", "999", "8000", "9528"}},
        {"no name",
         {{"authority", {{"authorityId", 8003}}}, {"oldAuthorityId", 888}},
         7,
         "AuthorityName值不能为空",
         {"888", "999", "8000", "9528"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Answer r = Call("POST", "/authority/copyAuthority", k.body);
        EXPECT_EQ(r.code, k.code);
        EXPECT_EQ(r.msg, k.msg);
        EXPECT_EQ(AllRoles(), k.roles_after);
        // The copy, as the first request left it.
        EXPECT_EQ(MenusOf(8000), Sorted({ida, idb}));
        // The buttons travel with their menu: with ids 1 and 2 for a and b this is "1:11", "1:12",
        // "2:21".
        EXPECT_EQ(ButtonsOf(8000), Sorted({ida + ":11", ida + ":12", idb + ":21"}));
        // 999 comes from the request; the 9528 of role 888 is not taken over.
        EXPECT_EQ(DataAuthorityOf(8000), Strings{"999"});
        EXPECT_EQ(EngineRules(8000), EngineRules(888));
        // The extra parentheses keep the macro from splitting the list at its comma. The order is
        // by path, as RulesOf sorts.
        EXPECT_EQ(RulesOf(8000), (Strings{"POST /api/getAllApis", "GET /user/:id"}));
        // The role copied from keeps all it had.
        EXPECT_EQ(MenusOf(888), Sorted({ida, idb}));
        EXPECT_EQ(ButtonsOf(888), Sorted({ida + ":11", ida + ":12", idb + ":21"}));
        EXPECT_EQ(DataAuthorityOf(888), Strings{"9528"});
        EXPECT_EQ(RulesOf(888).size(), 2u);
        // Nothing of the refused copy is left.
        EXPECT_EQ(MenusOf(8001), Strings{});
        EXPECT_EQ(ButtonsOf(8001), Strings{});
        EXPECT_EQ(RulesOf(8001), Strings{});
        if (k.code == 0) {
            // The answer carries the new role with the old role's menus in their sort order.
            const json& role = r.data["authority"];
            EXPECT_EQ(role.value("authorityId", 0), 8000);
            // Must stop on a wrong size, since indexing a const json array past its end is
            // undefined.
            ASSERT_EQ(role["menus"].size(), 2u);
            EXPECT_EQ(role["menus"][0].value("ID", 0u), b.ID);
            EXPECT_EQ(role["menus"][1].value("ID", 0u), a.ID);
        }
    }
    // The taken id and the source without rules are logged; the two bodies lacking a required
    // field are not.
    EXPECT_EQ(log->Count(T("general.copyFail")), 2);
    // Of the two log lines exactly one must carry the policy engine's message; the other belongs
    // to the taken id. On a mismatch all lines are printed.
    const Strings lines = log->Lines();
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), T("general.copyFail") + " error=存在相同api,添加失败,请联系管理员"), 1)
        << testing::PrintToString(lines);
}

ROLES_SUITE(UpdateRoles);

// The cases build on each other, so each expected row shows both what changed and what stayed from
// the requests before it.
TEST_P(UpdateRoles, OnlyTheNonEmptyColumnsOfTheBodyAreWritten) {
    const auto m = AddMenu("m", 1);
    AddRole(600);
    AddRole(500, 0, {600}, {m});
    // Gives "renamed|dashboard|0" for example, and an empty list when the role does not exist.
    // CONCAT_WS skips NULL, so a column set to NULL would drop out of the text and break the
    // comparison.
    auto row = [&](std::uint64_t id) {
        return scratch->Column(
            "SELECT CONCAT_WS('|', authority_name, default_router, parent_id) FROM sys_authorities WHERE "
            "authority_id = " +
            std::to_string(id));
    };
    struct Case {
        const char* name;
        json body;
        int code;
        std::string msg;
        Strings row_after;
    };
    // From "moved|reports|600" the third request changes only the name: its empty router and its
    // absent parentId leave reports and 600 in place. The two refused ones after it leave that row
    // alone.
    const Case cases[] = {
        {"rename",
         {{"authorityId", 500}, {"authorityName", "renamed"}},
         0,
         T("general.updateSuccess"),
         {"renamed|dashboard|0"}},
        {"router and parent; relations of the body ignored",
         {{"authorityId", 500},
          {"authorityName", "moved"},
          {"defaultRouter", "reports"},
          {"parentId", 600},
          {"menus", json::array()},
          {"dataAuthorityId", json::array()}},
         0,
         T("general.updateSuccess"),
         {"moved|reports|600"}},
        {"empty router left as it is",
         {{"authorityId", 500}, {"authorityName", "again"}, {"defaultRouter", ""}},
         0,
         T("general.updateSuccess"),
         {"again|reports|600"}},
        {"unknown role",
         {{"authorityId", 501}, {"authorityName", "ghost"}},
         7,
         T("general.updateFailErr") + " record not found",
         {"again|reports|600"}},
        {"no name", {{"authorityId", 500}}, 7, "AuthorityName值不能为空", {"again|reports|600"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = Call("PUT", "/authority/updateAuthority", c.body);
        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.msg, c.msg);
        if (c.code == 0) EXPECT_EQ(a.data["authority"].value("authorityName", ""), c.body["authorityName"]);
        EXPECT_EQ(row(500), c.row_after);
        // An update of an unknown id must not create the role.
        EXPECT_EQ(row(501), Strings{});
        // The second body sends empty lists for menus and data authority; both links are still
        // there after it.
        EXPECT_EQ(MenusOf(500), Strings{std::to_string(m.ID)});
        EXPECT_EQ(DataAuthorityOf(500), Strings{"600"});
    }
}

ROLES_SUITE(DeleteRoles);

// Role 302 has both a user and a child and is refused for the user, which fixes the order of those
// two checks. The deletions come last, 110 before 100, because a role with a child is refused.
TEST_P(DeleteRoles, RefusalsInTheirOrderThenLeafAndParentGo) {
    const auto m = AddMenu("m", 1);
    AddRole(100);
    // The leaf gets something in each table looked at after the deletion: a menu and a data
    // authority here, a user, buttons and rules further down.
    AddRole(110, 100, {100}, {m});
    AddRole(300);
    AddRole(301);
    AddRole(302);
    AddRole(303, 302);
    AddUser("alice", 301, {300});  // holds 300, acts as 301 without holding it
    AddUser("bob", 302, {302});
    // A deleted user's hold on a role does not keep the role.
    auto gone = AddUser("gone", 110, {110});
    db->Model<model::system::SysUser>().Delete(gone);
    Grant(110, m.ID, {7, 8});
    Grant(100, m.ID, {7});
    GiveRules(110, {{"/api/getAllApis", "POST"}});
    GiveRules(100, {{"/api/getAllApis", "POST"}});

    const std::string failed = T("general.deletFailErr") + " ";
    struct Case {
        const char* name;
        json body;
        int code;
        std::string msg;
        Strings roles_after;
    };
    // The expected lists stay whole through the six refusals, then lose 110 and after it 100,
    // which by then has no child. Nobody holds role 301, but it is alice's current one, and that
    // alone is enough to keep it.
    const Case cases[] = {
        {"unknown role",
         {{"authorityId", 4040}},
         7,
         failed + "该角色不存在",
         {"100", "110", "300", "301", "302", "303"}},
        {"in a user's list",
         {{"authorityId", 300}},
         7,
         failed + "此角色有用户正在使用禁止删除",
         {"100", "110", "300", "301", "302", "303"}},
        {"only some user's current role",
         {{"authorityId", 301}},
         7,
         failed + "此角色有用户正在使用禁止删除",
         {"100", "110", "300", "301", "302", "303"}},
        {"used and with children: the users count first",
         {{"authorityId", 302}},
         7,
         failed + "此角色有用户正在使用禁止删除",
         {"100", "110", "300", "301", "302", "303"}},
        {"with children",
         {{"authorityId", 100}},
         7,
         failed + "此角色存在子角色不允许删除",
         {"100", "110", "300", "301", "302", "303"}},
        {"no id", json::object(), 7, "AuthorityId值不能为空", {"100", "110", "300", "301", "302", "303"}},
        {"leaf", {{"authorityId", 110}}, 0, T("general.deleteSuccess"), {"100", "300", "301", "302", "303"}},
        {"parent after its leaf", {{"authorityId", 100}}, 0, T("general.deleteSuccess"), {"300", "301", "302", "303"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = Call("POST", "/authority/deleteAuthority", c.body);
        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.msg, c.msg);
        EXPECT_EQ(AllRoles(), c.roles_after);
    }
    // Six requests are refused and five logged: the body without an id does not produce this log
    // line.
    EXPECT_EQ(log->Count(T("general.deleteFail")), 5);
    // What the deleted roles held is gone with them, except the data-authority rows.
    for (std::uint64_t role : {100u, 110u}) {
        SCOPED_TRACE(role);
        EXPECT_EQ(MenusOf(role), Strings{});
        EXPECT_EQ(ButtonsOf(role), Strings{});
        EXPECT_EQ(RulesOf(role), Strings{});
        // The engine is asked as well as the table, because a rule left in its memory could go on
        // granting access after the row is gone.
        EXPECT_EQ(EngineRules(role).size(), 0u);
        EXPECT_EQ(scratch->Column("SELECT sys_user_id FROM sys_user_authority WHERE sys_authority_authority_id = " +
                                  std::to_string(role)),
                  Strings{});
    }
    // The row written with role 110 stays on record though both roles it names are gone.
    EXPECT_EQ(DataAuthorityOf(110), Strings{"100"});
    // Roles still in use keep their users.
    EXPECT_EQ(scratch->Column("SELECT sys_authority_authority_id FROM sys_user_authority ORDER BY 1"),
              (Strings{"300", "302"}));
}

ROLES_SUITE(ListRoles);

// Seven roles in three trees: 1 with 11, 111 and 1111 below one another, 2 with 21, and 3 alone.
// Total and paging both count the three roots, so a page of 2 brings two trees, however deep.
TEST_P(ListRoles, TotalCountsTopLevelRolesAndTheListCarriesWholeSubtrees) {
    AddRole(1, 0, {2});
    AddRole(2);
    AddRole(3);
    AddRole(11, 1);
    AddRole(111, 11, {3});
    AddRole(1111, 111);
    AddRole(21, 2);
    struct Case {
        const char* name;
        json body;
        int code;
        std::string msg;
        std::int64_t total;
        Strings trees;
    };
    // With a page size of 2, page 1 holds roles 1 and 2, page 2 holds role 3 and page 3 nothing,
    // while the total stays 3. Data authority is expected on nested roles too, as in 111{3}.
    const Case cases[] = {
        {"first page",
         {{"page", 1}, {"pageSize", 2}},
         0,
         T("general.getDataSuccess"),
         3,
         {"1{2}[11[111{3}[1111]]]", "2[21]"}},
        {"second page", {{"page", 2}, {"pageSize", 2}}, 0, T("general.getDataSuccess"), 3, {"3"}},
        {"past the end", {{"page", 3}, {"pageSize", 2}}, 0, T("general.getDataSuccess"), 3, {}},
        {"one page of all",
         {{"page", 1}, {"pageSize", 10}},
         0,
         T("general.getDataSuccess"),
         3,
         {"1{2}[11[111{3}[1111]]]", "2[21]", "3"}},
        {"no page", {{"pageSize", 2}}, 7, "Page值不能为空", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = Call("POST", "/authority/getAuthorityList", c.body);
        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.msg, c.msg);
        if (c.code != 0) continue;
        EXPECT_EQ(a.data.value("total", -1), c.total);
        EXPECT_EQ(a.data.value("page", 0), c.body["page"]);
        EXPECT_EQ(a.data.value("pageSize", 0), c.body["pageSize"]);
        // Holds for the page past the end too: its list is empty but still an array, unlike the
        // null at the end of this test.
        ASSERT_TRUE(a.data["list"].is_array()) << a.data.dump();
        Strings trees;
        for (const auto& role : a.data["list"]) trees.push_back(Render(role));
        EXPECT_EQ(trees, c.trees);
    }
    // A leaf's children are an empty list, not absent.
    Answer all = Call("POST", "/authority/getAuthorityList", {{"page", 1}, {"pageSize", 10}});
    ASSERT_EQ(all.code, 0);
    // Index 2 is role 3. Render cannot tell an empty list from an absent one, hence the look at
    // the raw answer.
    EXPECT_TRUE(all.data["list"][2]["children"].is_array());

    // Without top-level roles: no list at all, even while other roles exist.
    scratch->Exec("UPDATE sys_authorities SET parent_id = 99 WHERE parent_id = 0");
    // No role 99 exists, so the former roots hang below nothing, and they are not counted as
    // top-level for that.
    Answer none = Call("POST", "/authority/getAuthorityList", {{"page", 1}, {"pageSize", 10}});
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.data.value("total", -1), 0);
    EXPECT_TRUE(none.data["list"].is_null()) << none.data.dump();
}

ROLES_SUITE(DataAuthority);

// Each case starts from the set the one before left. Role 704 shares 701 with role 700 and must
// keep it, which catches a delete that goes by the granted role alone.
TEST_P(DataAuthority, TheRequestedListReplacesTheSet) {
    for (std::uint64_t id : {701u, 702u, 703u}) AddRole(id);
    AddRole(700, 0, {701, 702});
    AddRole(704, 0, {701});
    // An empty argument gives an empty array, not null, so "emptied" sends an explicit empty list.
    auto roles = [](std::vector<int> ids) {
        json list = json::array();
        for (int id : ids) list.push_back({{"authorityId", id}});
        return list;
    };
    struct Case {
        const char* name;
        json body;
        int code;
        std::string msg;
        Strings after;
    };
    // The first request turns 701, 702 into 702, 703; adding without removing would have left all
    // three. The last one is refused and leaves 701, not the 702 it names.
    const Case cases[] = {
        {"one kept, one added, one removed",
         {{"authorityId", 700}, {"dataAuthorityId", roles({702, 703})}},
         0,
         T("general.setupSuccess"),
         {"702", "703"}},
        {"emptied", {{"authorityId", 700}, {"dataAuthorityId", roles({})}}, 0, T("general.setupSuccess"), {}},
        {"set again", {{"authorityId", 700}, {"dataAuthorityId", roles({701})}}, 0, T("general.setupSuccess"), {"701"}},
        {"no id", {{"dataAuthorityId", roles({702})}}, 7, "AuthorityId值不能为空", {"701"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = Call("POST", "/authority/setDataAuthority", c.body);
        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.msg, c.msg);
        EXPECT_EQ(DataAuthorityOf(700), c.after);
        EXPECT_EQ(DataAuthorityOf(704), Strings{"701"});
    }
}

// The calls other modules make: a role with its data authority, and a role's menu set replaced.
TEST_P(DataAuthority, TheRoleReadWithItAndTheMenuSetReplaced) {
    // Menu a is linked to both 700 and 704, so taking it from 700 must leave 704's row in place.
    const auto a = AddMenu("a", 1), b = AddMenu("b", 2), c = AddMenu("c", 3);
    for (std::uint64_t id : {701u, 702u}) AddRole(id);
    AddRole(700, 0, {701, 702}, {a, b});
    AddRole(704, 0, {}, {a});
    // Called on the service itself, as the fixture registers no route for these two methods.
    auto& roles = testsupport::SystemServices().authority_service;

    model::system::SysAuthority which;
    which.AuthorityId = 700;
    auto info = roles.GetAuthorityInfo(which);
    ASSERT_TRUE(info.ok()) << info.error().message;
    EXPECT_EQ(info->AuthorityName, "role-700");
    Strings granted;
    for (const auto& d : info->DataAuthorityId) granted.push_back(std::to_string(d.AuthorityId));
    EXPECT_EQ(Sorted(granted), (Strings{"701", "702"}));
    which.AuthorityId = 799;
    // An unknown id must come back as not found, which a caller can tell from other errors.
    EXPECT_TRUE(roles.GetAuthorityInfo(which).not_found());

    struct Case {
        const char* name;
        std::vector<model::system::SysBaseMenu> menus;
        Strings after;
    };
    // Starting from a and b, the list b, c drops a and adds c. The empty list then removes the
    // last links.
    const Case cases[] = {
        {"one kept, one added, one removed", {b, c}, Sorted({std::to_string(b.ID), std::to_string(c.ID)})},
        {"emptied", {}, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        model::system::SysAuthority role;
        role.AuthorityId = 700;
        role.SysBaseMenus = k.menus;
        ASSERT_TRUE(roles.SetMenuAuthority(role).ok());
        EXPECT_EQ(MenusOf(700), k.after);
        EXPECT_EQ(MenusOf(704), Strings{std::to_string(a.ID)});
    }
}

ROLES_SUITE(ButtonRights);

// The steps are one script and cannot be reordered. Button 1 is first held by roles 1 and 2 on
// menu 10; clearing role 1 leaves it held by role 2, and only clearing that too frees it. Button 4
// went with role 1's clearing, and button 5 stays held through menu 20.
TEST_P(ButtonRights, SetGetAndWhetherAButtonMayGo) {
    struct Step {
        const char* name;
        std::string path;  // under /authorityBtn
        json body;         // null for canRemoveAuthorityBtn (the id goes in the query)
        int code;
        std::string msg;
        json selected;  // getAuthorityBtn only
    };
    // The list replaces what the role has on that one menu, so an empty one clears it.
    auto set = [](int role, int menu, std::vector<int> selected) {
        return json{{"authorityId", role}, {"menuID", menu}, {"selected", selected}};
    };
    auto get = [](int role, int menu) { return json{{"authorityId", role}, {"menuID", menu}}; };
    const char* const held = "此按钮正在被使用无法删除";
    // A null `selected` means the step does not look at the list. The step after the clearing
    // therefore expects json::array() and not {}, which would be null and skip the check. No menu
    // or button rows are created for the ids used here.
    const Step steps[] = {
        {"set", "/setAuthorityBtn", set(1, 10, {3, 1, 2}), 0, "分配成功", nullptr},
        {"get keeps the order", "/getAuthorityBtn", get(1, 10), 0, "查询成功", {3, 1, 2}},
        {"other menu", "/setAuthorityBtn", set(1, 20, {5}), 0, "分配成功", nullptr},
        {"other role", "/setAuthorityBtn", set(2, 10, {1}), 0, "分配成功", nullptr},
        {"replace", "/setAuthorityBtn", set(1, 10, {4, 1}), 0, "分配成功", nullptr},
        {"get after replace", "/getAuthorityBtn", get(1, 10), 0, "查询成功", {4, 1}},
        {"other menu untouched", "/getAuthorityBtn", get(1, 20), 0, "查询成功", {5}},
        {"held by two roles", "/canRemoveAuthorityBtn?id=1", nullptr, 7, held, nullptr},
        {"clear", "/setAuthorityBtn", set(1, 10, {}), 0, "分配成功", nullptr},
        {"get after clear", "/getAuthorityBtn", get(1, 10), 0, "查询成功", json::array()},
        {"cleared menu only", "/getAuthorityBtn", get(1, 20), 0, "查询成功", {5}},
        {"other role untouched", "/getAuthorityBtn", get(2, 10), 0, "查询成功", {1}},
        {"still held by the other role", "/canRemoveAuthorityBtn?id=1", nullptr, 7, held, nullptr},
        {"released", "/setAuthorityBtn", set(2, 10, {}), 0, "分配成功", nullptr},
        {"free after release", "/canRemoveAuthorityBtn?id=1", nullptr, 0, "删除成功", nullptr},
        {"replaced button free", "/canRemoveAuthorityBtn?id=4", nullptr, 0, "删除成功", nullptr},
        {"button of the other menu held", "/canRemoveAuthorityBtn?id=5", nullptr, 7, held, nullptr},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        Answer a = Call("POST", "/authorityBtn" + s.path, s.body);
        EXPECT_EQ(a.code, s.code);
        EXPECT_EQ(a.msg, s.msg);
        if (!s.selected.is_null()) EXPECT_EQ(a.data["selected"], s.selected) << a.data.dump();
    }
    // Asking never deletes: the held button's grant is still there.
    EXPECT_EQ(ButtonsOf(1), Strings{"20:5"});
    // Three refusals: button 1 twice and button 5 once.
    EXPECT_EQ(log->Count("删除失败!"), 3);

    // The read ignores a body that does not decode; setting does not.
    EXPECT_EQ(CallText("POST", "/authorityBtn/getAuthorityBtn", "{not json").code, 0);
    // The wording is left open and only has to differ from the success text; the refusal is known
    // by its code and by the rights staying as they were.
    Answer bad = CallText("POST", "/authorityBtn/setAuthorityBtn", "{not json");
    EXPECT_EQ(bad.code, 7);
    EXPECT_NE(bad.msg, "分配成功");
    EXPECT_EQ(ButtonsOf(1), Strings{"20:5"});
}

}  // namespace
