// The role's menu tree through the real binary: a token minted for a role, the policy rule of the route, and the
// tree read from a primary database seeded beforehand.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "integration/console_access/console_fixture.h"
#include "integration/menus/outline.h"
#include "model/system/sys_authority.h"
#include "model/system/sys_authority_btn.h"
#include "model/system/sys_base_menu.h"
#include "model/system/sys_user.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"

namespace {

using namespace consoletest;
using menutest::Outline;
using model::system::SysAuthority;
using model::system::SysAuthorityBtn;
using model::system::SysBaseMenu;
using model::system::SysBaseMenuBtn;

// Holds no state: the test builds its database and server itself, from the kind it gets as
// parameter.
class MenuServer : public testing::TestWithParam<Kind> {};

INSTANTIATE_TEST_SUITE_P(Servers, MenuServer, testing::Values(Kind::MySQL, Kind::Postgres),
                         [](const auto& info) { return info.param == Kind::MySQL ? "MySQL" : "Postgres"; });

// Returns the menu with the ID that Create generated, so parents must be stored before their
// children.
SysBaseMenu Stored(sql::Database& db, const std::string& name, std::uint64_t parent, std::int64_t sort,
                   const std::vector<std::string>& buttons = {}) {
    SysBaseMenu m;
    m.ParentId = std::to_string(parent);
    m.Path = m.Name = name;
    m.Component = "view/" + name + ".vue";
    m.Sort = sort;
    m.Meta.Title = name;
    for (const auto& b : buttons) {
        SysBaseMenuBtn btn;
        btn.Name = b;
        m.MenuBtn.push_back(btn);
    }
    db.Model<SysBaseMenu>().Create(m);
    return m;
}

TEST_P(MenuServer, GetMenuAnswersTheCallersRoleTree) {
    ScratchDb db(GetParam());
    ServerDir dir(Primary(db));
    {
        // Seeding uses a connection of its own, closed at the end of this block before the server
        // starts.
        auto handle = db.Open();
        using namespace model::system;
        sql::AutoMigrate<SysBaseMenu, SysBaseMenuParameter, SysBaseMenuBtn, SysAuthority, SysAuthorityBtn, SysUser>(
            *handle);
        auto dashboard = Stored(*handle, "dashboard", 0, 1);
        auto admin = Stored(*handle, "admin", 0, 2);
        // "users" is stored before "roles" but sorts after it (2 against 1), so the expected tree
        // tells sort order from insertion order.
        auto users = Stored(*handle, "users", admin.ID, 2, {"add", "remove"});
        auto roles = Stored(*handle, "roles", admin.ID, 1);
        auto grants = Stored(*handle, "grants", roles.ID, 1);
        SysAuthority role;
        role.AuthorityId = 888;
        role.AuthorityName = "admin";
        role.SysBaseMenus = {dashboard, admin, users, roles, grants};
        handle->Model<SysAuthority>().Create(role);
        // A role that exists but has no menus; it must get an empty list, not an error.
        SysAuthority empty;
        empty.AuthorityId = 9528;
        empty.AuthorityName = "empty";
        handle->Model<SysAuthority>().Create(empty);
        // Create gave the buttons their IDs, so both "add" and "remove" can be granted to role 888
        // here.
        for (const auto& b : users.MenuBtn) {
            SysAuthorityBtn g{888, users.ID, b.ID, {}};
            handle->Model<SysAuthorityBtn>().Create(g);
        }
        handle->Close();
    }
    // Roles 888 and 9528 get a rule for the route. Role 7 gets none, which is what its case relies
    // on.
    auto child = StartWithRules(dir, db, {{"888", "/menu/getMenu", "POST"}, {"9528", "/menu/getMenu", "POST"}});
    ASSERT_NE(child, nullptr);

    struct Case {
        const char* name;
        std::string token;
        int code;
        // Compared for code 0 alone. In the first case "users{add:888,remove:888}<add,remove>"
        // shows the role's granted buttons, then the buttons the menu has.
        std::string outline;
    } cases[] = {
        {"a role with menus", Token({.role = 888}), 0, "dashboard,admin[roles[grants],users{add:888,remove:888}<add,remove>]"},
        {"a role without menus", Token({.role = 9528}), 0, ""},
        {"a role without the rule", Token({.role = 7}), 7, ""},
        {"no token", "", 7, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r = Call(dir, "POST", "/menu/getMenu", c.token);
        // Indexing a non-object by key would throw, so a malformed reply ends the test here with
        // its text.
        ASSERT_TRUE(r.body.is_object()) << r.http.body;
        EXPECT_EQ(r.body["code"], c.code) << r.http.body;
        // A refusal must not carry a tree, not even an empty one.
        if (c.code != 0) {
            EXPECT_FALSE(r.body["data"].contains("menus")) << r.http.body;
            continue;
        }
        // Outline gives "" for null as well as for [], so the array check is what pins down the
        // answer for the role without menus.
        ASSERT_TRUE(r.body["data"]["menus"].is_array()) << r.http.body;
        EXPECT_EQ(Outline(r.body["data"]["menus"]), c.outline);
    }
}

}  // namespace
