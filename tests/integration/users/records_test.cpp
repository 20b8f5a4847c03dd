// The console user, role and menu tables as the SQL layer creates them from their record descriptions, on both
// servers: columns in declaration order, join tables, indexes, column defaults and the relations that join them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/system/sys_authority.h"
#include "model/system/sys_authority_btn.h"
#include "model/system/sys_base_menu.h"
#include "model/system/sys_menu.h"
#include "model/system/sys_user.h"
#include "platform/binding/json.h"
#include "platform/sql/database.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"
#include "support/scratch_db.h"

namespace {

using dbtest::Kind;
using dbtest::ScratchDb;
using namespace model::system;
using Strings = std::vector<std::string>;

// Checks the tables that the SQL layer derives from the user, role and menu records, once on MySQL
// and once on Postgres. Each database test opens its own scratch database and migrates it with
// MigrateAll before anything is written. One test compares the schema, one reads back the column
// defaults, and one writes related records and loads them again through their relations. A
// separate test without a database checks which keys the JSON form of a menu view and of a user
// shows.
class UserRecords : public testing::TestWithParam<Kind> {};

// Six record types are named here, but the schema test also finds sys_user_authority,
// sys_authority_menus and sys_data_authority_id: the migration creates those join tables from the
// relations declared on the records.
void MigrateAll(sql::Database& db) {
    sql::AutoMigrate<SysUser, SysBaseMenu, SysAuthority, SysBaseMenuParameter, SysBaseMenuBtn, SysAuthorityBtn>(db);
}

TEST_P(UserRecords, TablesColumnsAndIndexes) {
    ScratchDb db(GetParam());
    auto handle = db.Open();
    MigrateAll(*handle);
    handle->Close();

    struct Case {
        std::string table;
        Strings columns;
        Strings indexed;  // columns some index must cover
    };
    // The column lists are in declaration order. Roles have no id column, since authority_id is
    // their key, and that is why the join tables refer to them through columns ending in
    // authority_id.
    const std::vector<Case> cases = {
        {"sys_users",
         {"id", "created_at", "updated_at", "deleted_at", "uuid", "username", "password", "nick_name", "side_mode",
          "header_img", "base_color", "active_color", "authority_id", "phone", "email", "enable"},
         {"deleted_at", "uuid", "username"}},
        {"sys_authorities",
         {"created_at", "updated_at", "deleted_at", "authority_id", "authority_name", "parent_id", "default_router"},
         {"authority_id"}},
        {"sys_base_menus",
         {"id", "created_at", "updated_at", "deleted_at", "menu_level", "parent_id", "path", "name", "hidden",
          "component", "sort", "active_name", "keep_alive", "default_menu", "title", "icon", "close_tab"},
         {"deleted_at"}},
        {"sys_base_menu_parameters",
         {"id", "created_at", "updated_at", "deleted_at", "sys_base_menu_id", "type", "key", "value"},
         {"deleted_at"}},
        {"sys_base_menu_btns",
         {"id", "created_at", "updated_at", "deleted_at", "name", "desc", "sys_base_menu_id"},
         {"deleted_at"}},
        {"sys_authority_btns", {"authority_id", "sys_menu_id", "sys_base_menu_btn_id"}, {}},
        // Join tables: both keys form the primary key.
        {"sys_user_authority",
         {"sys_user_id", "sys_authority_authority_id"},
         {"sys_user_id", "sys_authority_authority_id"}},
        {"sys_authority_menus",
         {"sys_base_menu_id", "sys_authority_authority_id"},
         {"sys_base_menu_id", "sys_authority_authority_id"}},
        {"sys_data_authority_id",
         {"sys_authority_authority_id", "data_authority_id_authority_id"},
         {"sys_authority_authority_id", "data_authority_id_authority_id"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        // Whole lists are compared, so a missing, additional or moved column fails. A new field in
        // a record needs its column at the same place in the list above.
        EXPECT_EQ(db.Columns(c.table), c.columns);
        const Strings indexed = db.IndexedColumns(c.table);
        // This is a one-way check: further indexes do not fail it, and the empty list of
        // sys_authority_btns demands none.
        for (const auto& col : c.indexed) EXPECT_THAT(indexed, testing::Contains(col));
    }
}

TEST_P(UserRecords, ColumnDefaultsApplyToZeroFields) {
    ScratchDb db(GetParam());
    auto handle = db.Open();
    MigrateAll(*handle);

    // Just the name and the UUID are set. The other fields keep their zero values, and Create has
    // to let the column default win over them.
    SysUser u;
    u.Username = "plain";
    u.UUID = "7c0e5a43-2c5d-4f38-9d42-1c7e3f0b6a11";
    handle->Model<SysUser>().Create(u);
    SysAuthority a;
    a.AuthorityId = 9528;
    a.AuthorityName = "r";
    handle->Model<SysAuthority>().Create(a);
    handle->Close();

    EXPECT_EQ(db.Column("SELECT nick_name FROM sys_users"), Strings{"系统用户"});
    EXPECT_EQ(db.Column("SELECT side_mode FROM sys_users"), Strings{"dark"});
    EXPECT_EQ(db.Column("SELECT base_color FROM sys_users"), Strings{"#fff"});
    EXPECT_EQ(db.Column("SELECT active_color FROM sys_users"), Strings{"#1890ff"});
    // The record held AuthorityId 0, yet the row holds 888.
    EXPECT_EQ(db.Column("SELECT authority_id FROM sys_users"), Strings{"888"});
    // Enable was 0 in the record and is stored as 1, so a user cannot be created disabled by
    // leaving the field at zero.
    EXPECT_EQ(db.Column("SELECT enable FROM sys_users"), Strings{"1"});
    EXPECT_EQ(db.Column("SELECT default_router FROM sys_authorities"), Strings{"dashboard"});
}

TEST_P(UserRecords, RelationsWriteAndLoadThroughTheirJoinTables) {
    ScratchDb db(GetParam());
    auto handle = db.Open();
    MigrateAll(*handle);

    // The roles are stored first because the menu links, the data roles and the user below all
    // refer to them. 8881 is a child of 888, while the other two have parent 0.
    std::vector<SysAuthority> roles(3);
    roles[0].AuthorityId = 888, roles[0].AuthorityName = "admin", roles[0].ParentId = 0;
    roles[1].AuthorityId = 9528, roles[1].AuthorityName = "test", roles[1].ParentId = 0;
    roles[2].AuthorityId = 8881, roles[2].AuthorityName = "sub", roles[2].ParentId = 888;
    handle->Model<SysAuthority>().Create(roles);

    SysBaseMenu menu;
    menu.ParentId = "0", menu.Path = "dashboard", menu.Name = "dashboard", menu.Meta.Title = "仪表盘";
    menu.Parameters.push_back({});
    menu.Parameters[0].Type = "query", menu.Parameters[0].Key = "k", menu.Parameters[0].Value = "v";
    menu.MenuBtn.push_back({});
    menu.MenuBtn[0].Name = "add";
    // One Create stores the menu together with its nested parameter and button, and fills in their
    // IDs; the grant below reads both menu.ID and menu.MenuBtn[0].ID.
    handle->Model<SysBaseMenu>().Create(menu);
    handle->Model<SysAuthority>().Association<SysBaseMenu>("SysBaseMenus", roles[0]).Append({menu});
    // Both ends of this relation are roles, so its join table has two columns pointing at the same
    // table: 888 on the owning side, 9528 and 8881 on the other.
    handle->Model<SysAuthority>().Association<SysAuthority>("DataAuthorityId", roles[0]).Append({roles[1], roles[2]});

    SysAuthorityBtn grant;
    grant.AuthorityId = 888, grant.SysMenuID = menu.ID, grant.SysBaseMenuBtnID = menu.MenuBtn[0].ID;
    handle->Model<SysAuthorityBtn>().Create(grant);

    SysUser u;
    u.Username = "u1", u.UUID = "0b8f3c6e-74a4-4d0e-9f1b-2a5c7d9e1f30", u.AuthorityId = 9528;
    // The list of roles held and the current role are separate: AuthorityId 9528 lives in the user
    // row, while this list becomes two join rows, one for 9528 and one for 888.
    u.Authorities = {roles[1], roles[0]};
    handle->Model<SysUser>().Create(u);

    const SysUser loaded =
        handle->Model<SysUser>().Where("id = ?", u.ID).Preload("Authorities").Preload("Authority").First();
    // Authority is resolved from the user's authority_id, 9528, whose name is "test"; Authorities
    // comes from the join table.
    EXPECT_EQ(loaded.Authority.AuthorityName, "test");
    Strings names;
    for (const auto& r : loaded.Authorities) names.push_back(r.AuthorityName);
    // The query sets no order for the joined roles, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Strings{"admin", "test"}));

    const SysAuthority admin = handle->Model<SysAuthority>()
                                   .Where("authority_id = ?", 888)
                                   .Preload("SysBaseMenus")
                                   .Preload("DataAuthorityId")
                                   .Preload("Users")
                                   .First();
    // A fatal check, because the next line indexes the first element and would read past an empty
    // list.
    ASSERT_EQ(admin.SysBaseMenus.size(), 1u);
    EXPECT_EQ(admin.SysBaseMenus[0].Meta.Title, "仪表盘");
    EXPECT_EQ(admin.DataAuthorityId.size(), 2u);
    // The same join table read from the role's side. u1 appears under 888 although its current
    // role is 9528, because holding the role is enough.
    ASSERT_EQ(admin.Users.size(), 1u);
    EXPECT_EQ(admin.Users[0].Username, "u1");

    const SysBaseMenu m =
        handle->Model<SysBaseMenu>().Where("id = ?", menu.ID).Preload("Parameters").Preload("MenuBtn").First();
    ASSERT_EQ(m.Parameters.size(), 1u);
    EXPECT_EQ(m.Parameters[0].Key, "k");
    ASSERT_EQ(m.MenuBtn.size(), 1u);
    EXPECT_EQ(m.MenuBtn[0].Name, "add");

    const SysAuthorityBtn g =
        handle->Model<SysAuthorityBtn>().Where("authority_id = ?", 888).Preload("SysBaseMenuBtn").First();
    // The button is reached through the SysBaseMenuBtnID stored in the grant.
    EXPECT_EQ(g.SysBaseMenuBtn.Name, "add");

    // A role's view of a menu reads the same table, with the menu's parameters.
    const SysMenu view = handle->Model<SysMenu>().Where("id = ?", menu.ID).Preload("Parameters").First();
    EXPECT_EQ(view.Name, "dashboard");
    EXPECT_EQ(view.Parameters.size(), 1u);

    // The join rows of a user's roles and a role's menus.
    EXPECT_EQ(handle->Model<SysUserAuthority>().Where("sys_user_id = ?", u.ID).Count(), 2);
    // Appending the menu to role 888 must have left exactly one row, holding that menu's ID.
    EXPECT_EQ(handle->Model<SysAuthorityMenu>()
                  .Where("sys_authority_authority_id = ?", 888)
                  .Pluck<std::uint64_t>("sys_base_menu_id"),
              std::vector<std::uint64_t>{menu.ID});
    handle->Close();
}

// The lambda turns the server kind into the test name's suffix, so a failure shows which database
// it came from.
INSTANTIATE_TEST_SUITE_P(Databases, UserRecords, testing::Values(Kind::MySQL, Kind::Postgres),
                         [](const auto& info) { return info.param == Kind::MySQL ? "MySQL" : "Postgres"; });

}  // namespace

namespace {

// A role's view of a menu in JSON: its own children, parameters and button map replace the base menu's.
TEST(UserRecordsJson, RoleMenuViewKeys) {
    model::system::SysMenu m;
    m.ID = 7;
    m.MenuId = "7";
    m.AuthorityId = 888;
    m.ParentId = "0";
    m.Name = "dashboard";
    m.Meta.Title = "仪表盘";
    auto j = binding::ToJson(m);
    EXPECT_EQ(j.value("menuId", ""), "7");
    // AuthorityId was set to 888 above, so its absence shows that the field is left out of the
    // JSON and not merely empty.
    EXPECT_FALSE(j.contains("authorityId"));
    EXPECT_FALSE(j.contains("menuLevel"));
    // Buttons and children that were never set appear as null, not as an empty object or array.
    // The key itself stays present.
    EXPECT_TRUE(j["btns"].is_null());
    EXPECT_TRUE(j["children"].is_null());
    EXPECT_EQ(j["meta"].value("title", ""), "仪表盘");

    m.Btns = std::map<std::string, std::uint64_t>{{"add", 888}, {"del", 888}};
    // Children has to be given a value before it can be dereferenced; the vector starts with one
    // default menu, which the next line names.
    m.Children = std::vector<model::system::SysMenu>(1);
    (*m.Children)[0].MenuId = "8";
    j = binding::ToJson(m);
    EXPECT_EQ(j["btns"], (nlohmann::json{{"add", 888}, {"del", 888}}));
    ASSERT_EQ(j["children"].size(), 1u);
    EXPECT_EQ(j["children"][0].value("menuId", ""), "8");

    // A user never shows its password hash.
    model::system::SysUser u;
    u.Password = "$2a$10$hash";
    EXPECT_FALSE(binding::ToJson(u).contains("password"));
}

}  // namespace
