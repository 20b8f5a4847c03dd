// The menu endpoints: requests with their answers and the rows they leave, and the trees they answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/menus/menus_fixture.h"

namespace {

using menutest::Answer;
using menutest::MenuSeed;
using menutest::Outline;
using menutest::Strings;
using nlohmann::json;

// Sets up the parameterized suite that the TEST_P bodies below name; it has to come before the
// first of them.
MENUS_SUITE(MenuEndpoints);

// Gives ids as text, both for building SQL and for comparing with menuId, which the answers carry
// as text.
std::string Id(std::uint64_t id) { return std::to_string(id); }

// A complete menu body as the console sends it.
json MenuBody(const std::string& name, const std::string& parent = "0") {
    // The defaults form a valid menu, so a case that spoils one field has a single reason to be
    // refused. A parentId of "0" puts the menu at the top level.
    return {{"parentId", parent}, {"path", name},
            {"name", name},       {"component", "view/" + name + ".vue"},
            {"sort", 1},          {"meta", {{"title", "title-" + name}}}};
}

// Top-level keys in `extra` replace those of the body whole: passing a "meta" object drops the old
// one instead of merging into it. The body is taken by value, so the caller's object stays as it
// was.
json With(json body, const json& extra) {
    body.update(extra);
    return body;
}

// Roles' trees: r2 sorts before r1; r1 holds c2 (sort 1) and c1 (sort 2); c1 goes down to gg1 (depth four); o is
// granted but its parent x is not; role 7 holds nothing. Every menu lists the buttons it declares, whichever of
// them the role holds.
TEST_P(MenuEndpoints, RoleTrees) {
    // A seed gives name, parent id, sort, button names and parameters, in that order. Parents are
    // added first because a child needs the stored ID; the returned menu also carries the ids of
    // its buttons.
    auto r1 = AddMenu({"r1", 0, 2, {}, {{"tab", "all"}}});
    auto r2 = AddMenu({"r2", 0, 1});
    auto c1 = AddMenu({"c1", r1.ID, 2, {"approve"}});
    auto c2 = AddMenu({"c2", r1.ID, 1, {"name1", "name2", "name3"}});
    auto g1 = AddMenu({"g1", c1.ID, 1});
    auto gg1 = AddMenu({"gg1", g1.ID, 1});
    auto x = AddMenu({"x", 0, 3});
    auto o = AddMenu({"o", x.ID, 1});
    // x is left out on purpose: o is granted but hangs below x, so it must not show up anywhere in
    // the role's tree.
    AddRole(888, {r1.ID, r2.ID, c1.ID, c2.ID, g1.ID, gg1.ID, o.ID});
    AddRole(9528, {r1.ID, c1.ID, c2.ID});
    AddRole(7, {});
    // Two of the three buttons of c2 are granted to 888, so name3 must appear among the declared
    // buttons but not among the granted ones.
    GrantButton(888, c2.ID, c2.MenuBtn[0].ID);
    GrantButton(888, c2.ID, c2.MenuBtn[1].ID);
    GrantButton(9528, c1.ID, c1.MenuBtn[0].ID);

    // In an outline, braces hold the granted buttons with their role, angle brackets the declared
    // buttons, and square brackets the children. So c2{name1:888,name2:888}<name1,name2,name3> is
    // a menu with three buttons of which role 888 holds two. Siblings are listed in sort order.
    struct Case {
        std::uint64_t role;
        std::string outline;
    } cases[] = {
        {888, "r2,r1[c2{name1:888,name2:888}<name1,name2,name3>,c1<approve>[g1[gg1]]]"},
        {9528, "r1[c2<name1,name2,name3>,c1{approve:9528}<approve>]"},
        {7, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        Answer a = Call("/menu/getMenu", nullptr, c.role);
        ASSERT_EQ(a.code, 0) << a.msg;
        EXPECT_EQ(a.msg, T("general.getDataSuccess"));
        // Outline gives an empty text for role 7, so the type is checked separately: a role
        // without menus gets an empty array, not null.
        ASSERT_TRUE(a.data["menus"].is_array()) << a.data.dump();
        EXPECT_EQ(Outline(a.data["menus"]), c.outline);
    }

    // The fields of one menu of the role's view.
    json menus = Call("/menu/getMenu", nullptr, 888).data["menus"];
    // Index 1 is r1, since r2 has the lower sort. The checks below pin the shape that clients see:
    // menuId is text while ID is a number, and a menu without granted buttons has null under btns.
    const json& first = menus[1];  // r1
    EXPECT_EQ(first["menuId"], Id(r1.ID));
    EXPECT_EQ(first["ID"], r1.ID);
    EXPECT_EQ(first["meta"]["title"], "title-r1");
    ASSERT_EQ(first["parameters"].size(), 1u);
    EXPECT_EQ(first["parameters"][0]["key"], "tab");
    EXPECT_TRUE(first["btns"].is_null());
    EXPECT_FALSE(first.contains("authorityId"));
    // A leaf answers null for its children, not an empty array.
    EXPECT_TRUE(menus[0]["children"].is_null());  // r2: a leaf
}

TEST_P(MenuEndpoints, BaseMenuTreeAndList) {
    auto r1 = AddMenu({"r1", 0, 2, {"add"}, {{"tab", "all"}}});
    AddMenu({"r2", 0, 1});
    auto c1 = AddMenu({"c1", r1.ID, 2});
    AddMenu({"c2", r1.ID, 1, {"b1", "b2"}});
    auto g1 = AddMenu({"g1", c1.ID, 1});
    AddMenu({"gg1", g1.ID, 1});
    // Sort 0 would place this menu first below r1, so a query that forgets to skip deleted rows
    // changes the outline at once.
    auto gone = AddMenu({"gone", r1.ID, 0});
    // The row is marked deleted by SQL, which keeps this test independent of the delete endpoint.
    scratch->Exec("UPDATE sys_base_menus SET deleted_at = CURRENT_TIMESTAMP WHERE id = " + Id(gone.ID));
    const std::string outline = "r2,r1<add>[c2<b1,b2>,c1[g1[gg1]]]";

    Answer tree = Call("/menu/getBaseMenuTree", nullptr);
    ASSERT_EQ(tree.code, 0) << tree.msg;
    EXPECT_EQ(tree.msg, T("general.getDataSuccess"));
    EXPECT_EQ(Outline(tree.data["menus"]), outline);
    EXPECT_EQ(tree.data["menus"][1]["parameters"][0]["value"], "all");

    // Both paging fields are required, yet they do not cut the tree: page 3 with size 1 still
    // answers the same outline as page 1.
    struct Case {
        const char* name;
        json body;
        int code;
        std::string msg;
    } cases[] = {
        {"first page", {{"page", 1}, {"pageSize", 2}}, 0, T("general.getDataSuccess")},
        {"any page answers the whole tree", {{"page", 3}, {"pageSize", 1}}, 0, T("general.getDataSuccess")},
        {"no page", {{"pageSize", 10}}, 7, "Page值不能为空"},
        {"no page size", {{"page", 1}}, 7, "PageSize值不能为空"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = Call("/menu/getMenuList", c.body);
        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.msg, c.msg);
        // A refused request has no tree to compare.
        if (c.code != 0) continue;
        EXPECT_EQ(Outline(a.data["list"]), outline);
        // The total is answered as 0 although the tree holds six menus, so a client cannot use it
        // to count; page and pageSize are echoed from the request.
        EXPECT_EQ(a.data["total"], 0);
        EXPECT_EQ(a.data["page"], c.body["page"]);
        EXPECT_EQ(a.data["pageSize"], c.body["pageSize"]);
    }
}

TEST_P(MenuEndpoints, AddBaseMenu) {
    // The role exists but holds no menu. The request below names it under "authoritys", so the
    // link count of 0 at the end shows that this field is ignored, not that the role was unknown.
    AddRole(888, {});
    auto gone = AddMenu({"gone", 0, 1});
    scratch->Exec("UPDATE sys_base_menus SET deleted_at = CURRENT_TIMESTAMP WHERE id = " + Id(gone.ID));
    // The extra pair of braces around a single object makes it an array with one element, as
    // needed for parameters and authoritys.
    const json full = With(MenuBody("reports"), {{"hidden", true},
                                                 {"parameters", {{{"type", "query"}, {"key", "k"}, {"value", "v"}}}},
                                                 {"menuBtn", {{{"name", "add"}, {"desc", "Add"}}, {{"name", "del"}}}},
                                                 {"authoritys", {{{"authorityId", 888}}}}});
    json no_title = MenuBody("t");
    // Leaves the title out entirely, while the "no path" case sends an empty text; both are
    // refused as empty.
    no_title["meta"] = json::object();
    // The cases run in order on one database, so live_names builds up: a refused case repeats the
    // list of the case before it. The taken name comes with a different path, so the name alone
    // causes the refusal, whereas a deleted menu's name can be used again.
    struct Case {
        const char* name;
        json body;
        int code;
        std::string msg;
        Strings live_names;  // live menus afterwards, by name
    } cases[] = {
        {"new menu", full, 0, T("sys_menu.addSuccess"), {"reports"}},
        {"taken name", With(MenuBody("reports"), {{"path", "other"}}), 7, T("sys_menu.addFailErr"), {"reports"}},
        {"name of a deleted menu", MenuBody("gone"), 0, T("sys_menu.addSuccess"), {"gone", "reports"}},
        {"no path", With(MenuBody("p"), {{"path", ""}}), 7, "Path值不能为空", {"gone", "reports"}},
        {"negative sort", With(MenuBody("s"), {{"sort", -1}}), 7, "Sort长度或值不在合法范围,ge=0", {"gone", "reports"}},
        {"no title", no_title, 7, "Title值不能为空", {"gone", "reports"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = Call("/menu/addBaseMenu", c.body);
        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.msg, c.msg);
        EXPECT_EQ(Rows("SELECT name FROM sys_base_menus WHERE deleted_at IS NULL ORDER BY name"), c.live_names);
    }

    // The new menu's own rows: its parameters and buttons, and no role link from the request.
    const std::string id = One("SELECT id FROM sys_base_menus WHERE name = 'reports'");
    // The CASE turns the flag into 1 or 0, since servers print a boolean differently when it is
    // joined into text.
    EXPECT_EQ(One("SELECT CONCAT(path, '|', CASE WHEN hidden THEN 1 ELSE 0 END, '|', title) FROM sys_base_menus "
                  "WHERE id = " +
                  id),
              "reports|1|title-reports");
    // key is a reserved word in MySQL, but after the alias and its dot it needs no quoting, so one
    // statement serves servers with different quote characters.
    EXPECT_EQ(Rows("SELECT CONCAT(p.type, ':', p.key, '=', p.value) FROM sys_base_menu_parameters p "
                   "WHERE p.sys_base_menu_id = " +
                   id),
              Strings{"query:k=v"});
    EXPECT_EQ(Rows("SELECT b.name FROM sys_base_menu_btns b WHERE b.sys_base_menu_id = " + id + " ORDER BY b.name"),
              (Strings{"add", "del"}));
    EXPECT_EQ(One("SELECT COUNT(*) FROM sys_authority_menus"), "0");

    // Sent as raw text, since a body cut off in the middle cannot be built as a json value.
    Answer bad = CallText("/menu/addBaseMenu", "{\"name\": ");
    EXPECT_EQ(bad.code, 7);
    EXPECT_FALSE(bad.msg.empty());
}

TEST_P(MenuEndpoints, UpdateBaseMenu) {
    auto alpha = AddMenu({"alpha", 0, 1, {"add", "del"}, {{"id", "1"}, {"tab", "x"}}});
    auto beta = AddMenu({"beta", 0, 2, {"beta-btn"}});
    // Alpha starts out hidden so that a later case, which omits the flag, can show it being
    // written back to 0 instead of keeping its old value.
    scratch->Exec("UPDATE sys_base_menus SET hidden = TRUE WHERE id = " + Id(alpha.ID));
    AddRole(888, {alpha.ID, beta.ID});
    const std::uint64_t add_id = alpha.MenuBtn[0].ID;
    // The grant refers to the button by id, which is why the cases below track that id and not
    // just the button's name.
    GrantButton(888, alpha.ID, add_id);

    // The extra fields are applied last, so a case can override whatever MenuBody or the ID put
    // in.
    auto body = [&](const std::string& name, const json& extra) {
        return With(With(MenuBody(name), {{"ID", alpha.ID}}), extra);
    };
    // An array with one button that carries its stored id; a case can send it whole or take its
    // first element to place beside a new button.
    const json keep_add = {{{"ID", add_id}, {"name", "add"}}};
    // Each case starts from the state the one before left. The first two fail and must leave the
    // seeded row, parameters and buttons untouched, even though both send empty parameters. The
    // third keeps "add" by its id, drops "del" because the list lacks it, and adds "export"
    // without an id. The fourth changes name, title, sort and path together, and the last two must
    // again change nothing.
    struct Case {
        const char* name;
        json body;
        int code;
        std::string msg;
        std::string row;     // name|hidden|title|sort|path of alpha's row
        Strings params;      // its live parameters, key=value by key
        Strings buttons;     // its buttons, by name
        std::uint64_t kept;  // the id of its button "add" (0: none)
    } cases[] = {
        {"rename to a taken name",
         body("beta", {{"hidden", true}, {"parameters", json::array()}, {"menuBtn", json::array()}}),
         7,
         T("general.updateFailErr"),
         "alpha|1|title-alpha|1|alpha",
         {"id=1", "tab=x"},
         {"add", "del"},
         add_id},
        {"a button id held by another menu rolls back",
         body("alpha", {{"parameters", json::array()}, {"menuBtn", {{{"ID", beta.MenuBtn[0].ID}, {"name", "x"}}}}}),
         7,
         T("general.updateFailErr"),
         "alpha|1|title-alpha|1|alpha",
         {"id=1", "tab=x"},
         {"add", "del"},
         add_id},
        {"own name, hidden omitted, empty parameters, a button kept by id",
         body("alpha", {{"parameters", json::array()}, {"menuBtn", {keep_add[0], {{"name", "export"}}}}}),
         0,
         T("general.updateSuccess"),
         "alpha|0|title-alpha|1|alpha",
         {},
         {"add", "export"},
         add_id},
        {"new name, every column rewritten",
         body("alpha2", {{"path", "a2"},
                         {"sort", 0},
                         {"meta", {{"title", "T2"}}},
                         {"parameters", {{{"type", "params"}, {"key", "id"}, {"value", "2"}}}},
                         {"menuBtn", keep_add}}),
         0,
         T("general.updateSuccess"),
         "alpha2|0|T2|0|a2",
         {"id=2"},
         {"add"},
         add_id},
        {"unknown id",
         With(MenuBody("zzz"), {{"ID", 999999}}),
         7,
         T("general.updateFailErr"),
         "alpha2|0|T2|0|a2",
         {"id=2"},
         {"add"},
         add_id},
        {"no component",
         body("alpha2", {{"component", ""}}),
         7,
         "Component值不能为空",
         "alpha2|0|T2|0|a2",
         {"id=2"},
         {"add"},
         add_id},
    };
    const std::string id = Id(alpha.ID);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = Call("/menu/updateBaseMenu", c.body);
        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.msg, c.msg);
        // The row, its parameters and its buttons are read again after each case, refused ones
        // included, so a part of an update left behind by a failure is noticed.
        EXPECT_EQ(One("SELECT CONCAT(name, '|', CASE WHEN hidden THEN 1 ELSE 0 END, '|', title, '|', sort, '|', path) "
                      "FROM sys_base_menus WHERE id = " +
                      id),
                  c.row);
        // Counts live parameters only, so replaced ones do not disturb the comparison should their
        // rows remain.
        EXPECT_EQ(Rows("SELECT CONCAT(p.key, '=', p.value) FROM sys_base_menu_parameters p WHERE p.deleted_at IS "
                       "NULL AND p.sys_base_menu_id = " +
                       id + " ORDER BY p.key"),
                  c.params);
        EXPECT_EQ(Rows("SELECT b.name FROM sys_base_menu_btns b WHERE b.deleted_at IS NULL AND b.sys_base_menu_id = " +
                       id + " ORDER BY b.name"),
                  c.buttons);
        // A button that was stored again under a new id would raise MAX(id) above add_id, and the
        // role's grant would then point at nothing. COALESCE turns a missing button into 0.
        EXPECT_EQ(
            One("SELECT COALESCE(MAX(id), 0) FROM sys_base_menu_btns WHERE name = 'add' AND sys_base_menu_id = " + id),
            Id(c.kept));
        // Beta's button must survive every case, above all the one in which alpha's request
        // carries its id.
        EXPECT_EQ(Rows("SELECT b.name FROM sys_base_menu_btns b WHERE b.sys_base_menu_id = " + Id(beta.ID)),
                  Strings{"beta-btn"});
    }

    // The role's grant still names the re-inserted button.
    EXPECT_EQ(Outline(Call("/menu/getMenu", nullptr).data["menus"]), "alpha2{add:888}<add>,beta<beta-btn>");
}

TEST_P(MenuEndpoints, DeleteBaseMenu) {
    // The child has one button, one parameter, two role links and two button grants, so deleting
    // it exercises every kind of dependent row checked below.
    auto parent = AddMenu({"parent", 0, 1});
    auto child = AddMenu({"child", parent.ID, 1, {"approve"}, {{"k", "v"}}});
    auto loose = AddMenu({"loose", 0, 2});
    AddRole(888, {parent.ID, child.ID});
    AddRole(9528, {child.ID});
    GrantButton(888, child.ID, child.MenuBtn[0].ID);
    GrantButton(9528, child.ID, child.MenuBtn[0].ID);

    // The order of the cases carries the test: the parent is refused while its child is live, and
    // accepted once the child is gone. Deleting the same leaf twice fails the second time, and the
    // expected links and grants shrink from case to case.
    struct Case {
        const char* name;
        json body;
        int code;
        std::string msg;
        Strings live;    // live menus by name
        Strings links;   // role:menu name
        Strings grants;  // role:menu id of button grants
    } cases[] = {
        {"a menu with children",
         {{"ID", parent.ID}},
         7,
         T("general.deletFailErr"),
         {"child", "loose", "parent"},
         {"888:child", "888:parent", "9528:child"},
         {"888:" + Id(child.ID), "9528:" + Id(child.ID)}},
        {"a leaf held by two roles",
         {{"ID", child.ID}},
         0,
         T("general.deleteSuccess"),
         {"loose", "parent"},
         {"888:parent"},
         {}},
        {"the same leaf again",
         {{"ID", child.ID}},
         7,
         T("general.deletFailErr"),
         {"loose", "parent"},
         {"888:parent"},
         {}},
        {"a leaf no role holds", {{"ID", loose.ID}}, 0, T("general.deleteSuccess"), {"parent"}, {"888:parent"}, {}},
        {"the parent, now childless", {{"ID", parent.ID}}, 0, T("general.deleteSuccess"), {}, {}, {}},
        {"no id", json::object(), 7, "ID值不能为空", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = Call("/menu/deleteBaseMenu", c.body);
        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.msg, c.msg);
        EXPECT_EQ(Rows("SELECT name FROM sys_base_menus WHERE deleted_at IS NULL ORDER BY name"), c.live);
        // Deleted menus keep their rows, so the join still finds them: a link left behind by a
        // deletion would be listed here and fail the case.
        EXPECT_EQ(Rows("SELECT CONCAT(am.sys_authority_authority_id, ':', m.name) FROM sys_authority_menus am "
                       "JOIN sys_base_menus m ON m.id = am.sys_base_menu_id ORDER BY 1"),
                  c.links);
        // Grants are listed by menu id without a join, so leftovers show up whatever became of the
        // menu.
        EXPECT_EQ(Rows("SELECT CONCAT(authority_id, ':', sys_menu_id) FROM sys_authority_btns ORDER BY 1"), c.grants);
    }
    // Deleted menus keep their rows, soft-deleted with their parameters and buttons.
    EXPECT_EQ(One("SELECT COUNT(*) FROM sys_base_menus WHERE deleted_at IS NOT NULL"), "3");
    // The child brought the only parameter and the only button. None may be live any more, while
    // the unfiltered button count of 1 shows that the row was marked and not removed.
    EXPECT_EQ(One("SELECT COUNT(*) FROM sys_base_menu_parameters WHERE deleted_at IS NULL"), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM sys_base_menu_btns WHERE deleted_at IS NULL"), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM sys_base_menu_btns"), "1");
}

TEST_P(MenuEndpoints, GrantsAndFlatListOfARole) {
    // The sort values run against the order of creation: child has 1, b has 2 and a has 3. A list
    // ordered by id would give b,a,child instead of child,b,a.
    auto b = AddMenu({"b", 0, 2});
    auto a = AddMenu({"a", 0, 3});
    auto child = AddMenu({"child", b.ID, 1});
    AddRole(888, {a.ID, b.ID, child.ID});
    AddRole(9528, {a.ID});

    // The flat list: ordered by sort, every menu with its id as text, no tree.
    Answer flat = Call("/menu/getMenuAuthority", {{"authorityId", 888}});
    ASSERT_EQ(flat.code, 0) << flat.msg;
    EXPECT_EQ(flat.msg, T("general.getDataSuccess"));
    EXPECT_EQ(Outline(flat.data["menus"]), "child,b,a");
    for (const auto& m : flat.data["menus"]) EXPECT_EQ(m["menuId"], std::to_string(m["ID"].get<std::uint64_t>()));

    // A request states the role's complete set: sending child and a removes the link to b. The
    // child stays in the flat list although its parent is no longer granted, unlike in a tree.
    // Role 9528 keeps its link to a throughout, so replacing one role's set must not touch
    // another's.
    struct Case {
        const char* name;
        json body;
        int code;
        std::string msg;
        Strings links;  // role:menu name
        std::string flat_888;
    } cases[] = {
        {"replace the set",
         {{"authorityId", 888}, {"menus", {{{"ID", child.ID}}, {{"ID", a.ID}}}}},
         0,
         T("sys_menu.addSuccess"),
         {"888:a", "888:child", "9528:a"},
         "child,a"},
        {"same set again",
         {{"authorityId", 888}, {"menus", {{{"ID", child.ID}}, {{"ID", a.ID}}}}},
         0,
         T("sys_menu.addSuccess"),
         {"888:a", "888:child", "9528:a"},
         "child,a"},
        {"empty set", {{"authorityId", 888}, {"menus", json::array()}}, 0, T("sys_menu.addSuccess"), {"9528:a"}, ""},
        {"no role", {{"menus", {{{"ID", a.ID}}}}}, 7, "AuthorityId值不能为空", {"9528:a"}, ""},
    };
    // After each request the links are read from the table and then through the endpoint, so both
    // the stored state and the view of role 888 are checked. Sending the same set twice must not
    // double the links.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer r = Call("/menu/addMenuAuthority", c.body);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.msg, c.msg);
        EXPECT_EQ(Rows("SELECT CONCAT(am.sys_authority_authority_id, ':', m.name) FROM sys_authority_menus am "
                       "JOIN sys_base_menus m ON m.id = am.sys_base_menu_id ORDER BY 1"),
                  c.links);
        Answer list = Call("/menu/getMenuAuthority", {{"authorityId", 888}});
        EXPECT_EQ(list.code, 0);
        // An empty set has to come back as an empty array; its outline alone would not tell it
        // from other empty values.
        ASSERT_TRUE(list.data["menus"].is_array()) << list.data.dump();
        EXPECT_EQ(Outline(list.data["menus"]), c.flat_888);
    }
    Answer no_role = Call("/menu/getMenuAuthority", json::object());
    EXPECT_EQ(no_role.code, 7);
    EXPECT_EQ(no_role.msg, "AuthorityId值不能为空");
}

TEST_P(MenuEndpoints, BaseMenuById) {
    auto m = AddMenu({"m", 0, 1, {"b1", "b2"}, {{"k", "v"}}});
    // The unknown id is the stored one plus 100, which is free because this test adds a single
    // menu.
    struct Case {
        const char* name;
        json body;
        int code;
        std::string msg;
        std::string outline;
    } cases[] = {
        {"a stored menu", {{"ID", m.ID}}, 0, T("general.getDataSuccess"), "m<b1,b2>"},
        {"an unknown id", {{"ID", m.ID + 100}}, 7, T("general.getDataFailErr"), ""},
        {"no id", json::object(), 7, "ID值不能为空", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = Call("/menu/getBaseMenuById", c.body);
        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.msg, c.msg);
        if (c.code != 0) continue;
        // Outline works on a list, so the single menu is wrapped in an array. The text has angle
        // brackets but no braces: buttons are declared, and no grants are shown.
        EXPECT_EQ(Outline(json::array({a.data["menu"]})), c.outline);
        EXPECT_EQ(a.data["menu"]["parameters"][0]["key"], "k");
    }
}

// Statements that fail underneath (their tables dropped): the reads answer failure only, and a delete that fails
// part-way leaves everything as it was.
TEST_P(MenuEndpoints, FailuresUnderneath) {
    auto parent = AddMenu({"parent", 0, 1});
    auto leaf = AddMenu({"leaf", parent.ID, 1, {"approve"}, {{"k", "v"}}});
    AddRole(888, {parent.ID, leaf.ID});
    // Dropped after seeding, so the menus and links exist and just the statements that use the
    // button grants fail.
    scratch->Exec("DROP TABLE sys_authority_btns");

    Answer tree = Call("/menu/getMenu", nullptr);
    EXPECT_EQ(tree.code, 7);
    EXPECT_EQ(tree.msg, T("general.getDataFailErr"));
    // On failure getMenu leaves the key out altogether, so a client cannot mistake the failure for
    // a role without menus.
    EXPECT_FALSE(tree.data.contains("menus")) << tree.data.dump();

    Answer del = Call("/menu/deleteBaseMenu", {{"ID", leaf.ID}});
    EXPECT_EQ(del.code, 7);
    EXPECT_EQ(del.msg, T("general.deletFailErr"));
    // The menu, its parameter, its button and its role link must all still be there, whichever of
    // them the delete had handled before it reached the dropped table.
    EXPECT_EQ(Rows("SELECT name FROM sys_base_menus WHERE deleted_at IS NULL ORDER BY name"),
              (Strings{"leaf", "parent"}));
    EXPECT_EQ(One("SELECT COUNT(*) FROM sys_base_menu_parameters WHERE deleted_at IS NULL"), "1");
    EXPECT_EQ(One("SELECT COUNT(*) FROM sys_base_menu_btns WHERE deleted_at IS NULL"), "1");
    EXPECT_EQ(One("SELECT COUNT(*) FROM sys_authority_menus WHERE sys_base_menu_id = " + Id(leaf.ID)), "1");

    // Comes after the link count above, which still needs this table.
    scratch->Exec("DROP TABLE sys_authority_menus");
    Answer flat = Call("/menu/getMenuAuthority", {{"authorityId", 888}});
    EXPECT_EQ(flat.code, 7);
    EXPECT_EQ(flat.msg, T("general.getDataFailErr"));
    // Unlike getMenu, this endpoint answers its failure with an empty list under "menus", so the
    // code and not the data tells a failure from an empty role.
    EXPECT_EQ(flat.data, json({{"menus", json::array()}}));
}

}  // namespace
