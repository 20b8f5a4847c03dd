/*
 * Gives each menu test a scratch database of the kind it is run for, the menu routes on an
 * in-process engine, and helpers to seed, call and read back. SetUp migrates the tables, publishes
 * `db` as the process-wide primary database and registers the routes, so handlers and seeding
 * helpers meet on the same data. A test stores menus first, then the roles and button grants that
 * refer to their IDs, sends a request, and checks the Answer or the stored columns. Primary
 * database and configuration are global state, so two of these tests cannot overlap in one
 * process.
 */
#pragma once
// The menu endpoints against a fresh primary database on MariaDB or PostgreSQL: the real handlers on an in-process
// engine (without the token and policy steps: the role of the caller comes from the x-token header), and what they
// wrote read back from the tables with the vendors' own clients.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "api/v1/system/sys_menu.h"
#include "config/server.h"
#include "global/global.h"
#include "integration/menus/outline.h"
#include "model/system/sys_authority.h"
#include "model/system/sys_authority_btn.h"
#include "model/system/sys_base_menu.h"
#include "model/system/sys_user.h"
#include "platform/http/engine.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"
#include "platform/sql/sql.h"
#include "support/acting_role.h"
#include "support/test_assembly.h"
#include "router/handle.h"
#include "support/engine_call.h"
#include "support/scratch_db.h"
#include "utils/jwt.h"

namespace menutest {

using nlohmann::json;
using Strings = std::vector<std::string>;

// Goes into the jwt settings in SetUp; TokenFor builds its JWT object from those same settings.
inline constexpr const char* kSigningKey = "menus-test-signing-key";

// `code` starts at -1 so that an Answer nobody filled cannot pass for a success, which is 0.
struct Answer {
    int code = -1;
    json data;
    std::string msg;
};

// One menu to seed: a top-level one unless `parent` names another.
struct MenuSeed {
    // AddMenu derives the other texts from it: "users" gives path "users", component
    // "view/users.vue" and title "title-users".
    std::string name;
    std::uint64_t parent = 0;
    std::int64_t sort = 0;
    Strings buttons = {};
    std::vector<std::pair<std::string, std::string>> parameters = {};  // key, value
};

class Menus : public ::testing::TestWithParam<dbtest::Kind> {
protected:
    void SetUp() override {
        scratch = std::make_unique<dbtest::ScratchDb>(GetParam());
        db = scratch->Open();
        using namespace model::system;
        sql::AutoMigrate<SysBaseMenu, SysBaseMenuParameter, SysBaseMenuBtn, SysAuthority, SysAuthorityBtn, SysUser>(
            *db);
        // The handlers get no database argument through the engine, so the handle has to be
        // published before the first request.
        global::SetPrimaryDB(db);
        // TokenFor reads these settings at each call, so they must be in place before a test mints
        // a token.
        global::UpdateConfig([](config::Server& s) {
            s.jwt.signing_key = kSigningKey;
            s.jwt.expires_time = "1h";
            s.jwt.buffer_time = "10m";
            s.jwt.issuer = "test";
        });
        // An empty string means the catalogues loaded. On failure the assertion leaves SetUp
        // before the routes exist, and GoogleTest skips the test body but still runs TearDown.
        ASSERT_EQ(testsupport::LoadCatalogues("zh"), "");

        using v1::system::AuthorityMenuApi;
        http::RouterGroup menu = engine.Group("/menu");
        menu.POST("/addBaseMenu", router::Handle(testsupport::SystemApis().authority_menu_api, &v1::system::AuthorityMenuApi::AddBaseMenu));
        // The one route here with a step ahead of its handler: ActAs(888) stands in for the steps
        // this engine leaves out.
        menu.POST("/addMenuAuthority", testsupport::ActAs(888), router::Handle(testsupport::SystemApis().authority_menu_api, &v1::system::AuthorityMenuApi::AddMenuAuthority));
        menu.POST("/deleteBaseMenu", router::Handle(testsupport::SystemApis().authority_menu_api, &v1::system::AuthorityMenuApi::DeleteBaseMenu));
        menu.POST("/updateBaseMenu", router::Handle(testsupport::SystemApis().authority_menu_api, &v1::system::AuthorityMenuApi::UpdateBaseMenu));
        menu.POST("/getMenu", router::Handle(testsupport::SystemApis().authority_menu_api, &v1::system::AuthorityMenuApi::GetMenu));
        menu.POST("/getMenuList", router::Handle(testsupport::SystemApis().authority_menu_api, &v1::system::AuthorityMenuApi::GetMenuList));
        menu.POST("/getBaseMenuTree", router::Handle(testsupport::SystemApis().authority_menu_api, &v1::system::AuthorityMenuApi::GetBaseMenuTree));
        menu.POST("/getMenuAuthority", router::Handle(testsupport::SystemApis().authority_menu_api, &v1::system::AuthorityMenuApi::GetMenuAuthority));
        menu.POST("/getBaseMenuById", router::Handle(testsupport::SystemApis().authority_menu_api, &v1::system::AuthorityMenuApi::GetBaseMenuById));
    }

    // Undoes SetUp in reverse: the global pointer is cleared before the connection closes, and the
    // scratch database goes last because `db` is connected to it. `db` can still be null if SetUp
    // failed before opening it.
    void TearDown() override {
        global::SetPrimaryDB(nullptr);
        if (db) db->Close();
        db.reset();
        scratch.reset();
    }

    // A stored menu with its buttons and parameters.
    model::system::SysBaseMenu AddMenu(const MenuSeed& seed) {
        model::system::SysBaseMenu m;
        // The parent is stored as decimal text: 7 becomes "7", and the default 0 becomes "0", a
        // top-level menu.
        m.ParentId = std::to_string(seed.parent);
        m.Path = seed.name;
        m.Name = seed.name;
        m.Component = "view/" + seed.name + ".vue";
        m.Sort = seed.sort;
        m.Meta.Title = "title-" + seed.name;
        // Buttons and parameters are attached before Create, so one call stores the menu together
        // with them.
        for (const auto& b : seed.buttons) {
            model::system::SysBaseMenuBtn btn;
            btn.Name = b;
            btn.Desc = "desc-" + b;
            m.MenuBtn.push_back(btn);
        }
        for (const auto& [k, v] : seed.parameters) {
            model::system::SysBaseMenuParameter p;
            p.Type = "query";
            p.Key = k;
            p.Value = v;
            m.Parameters.push_back(p);
        }
        // Create fills in the generated IDs, so the returned menu can supply the parent of a
        // child, the `menu_ids` of AddRole and the button IDs of GrantButton.
        db->Model<model::system::SysBaseMenu>().Create(m);
        return m;
    }

    // A role granted the menus of `menu_ids`.
    void AddRole(std::uint64_t id, const std::vector<std::uint64_t>& menu_ids) {
        model::system::SysAuthority a;
        a.AuthorityId = id;
        a.AuthorityName = "role-" + std::to_string(id);
        a.ParentId = 0;
        a.DefaultRouter = "dashboard";
        // Each entry carries nothing but an ID, so the menus must have been stored before the
        // role.
        for (auto m : menu_ids) {
            model::system::SysBaseMenu menu;
            menu.ID = m;
            a.SysBaseMenus.push_back(menu);
        }
        db->Model<model::system::SysAuthority>().Create(a);
    }

    // Grants the role one button of a menu.
    void GrantButton(std::uint64_t role, std::uint64_t menu_id, std::uint64_t button_id) {
        // The grant is a row of three IDs; `button_id` comes from the `MenuBtn` list of the menu
        // AddMenu returned.
        model::system::SysAuthorityBtn g;
        g.AuthorityId = role;
        g.SysMenuID = menu_id;
        g.SysBaseMenuBtnID = button_id;
        db->Model<model::system::SysAuthorityBtn>().Create(g);
    }

    // A token whose claims name `role` as the caller's role.
    static std::string TokenFor(std::uint64_t role) {
        const utils::JWT j(global::Config()->jwt, global::TokenRenewalGroup());
        // The user is the same in each token; the role is what varies.
        utils::BaseClaims b{"5f0c7d4e-8a8a-4b8f-9a55-0a1b2c3d4e5f", 5, "admin", "Admin", role};
        auto token = j.CreateToken(j.CreateClaims(b));
        EXPECT_TRUE(token.ok());
        // ASSERT_* cannot be used in a function that returns a value, so a failure is recorded
        // above and an empty token is handed back.
        return token.ok() ? *token : std::string();
    }

    // Mints a new token per call, so one test can switch roles between requests.
    Answer Call(const std::string& path, const json& body, std::uint64_t role = 888) {
        http::Values headers;
        headers.Add("x-token", TokenFor(role));
        auto e = testsupport::CallEngine(engine, "POST", path, body, headers);
        return {e.code, e.data, e.msg};
    }
    // Sends the body as it stands, so it need not be valid JSON; no x-token header goes with it.
    Answer CallText(const std::string& path, const std::string& body) {
        auto e = testsupport::CallEngineText(engine, "POST", path, body);
        return {e.code, e.data, e.msg};
    }

    // The first column of a query's rows (NULL as "").
    Strings Rows(const std::string& sql) const { return scratch->Column(sql); }
    // "<no row>" keeps an empty result apart from a NULL or empty column, which both read as "".
    // With several rows the first one counts.
    std::string One(const std::string& sql) const {
        auto rows = Rows(sql);
        return rows.empty() ? "<no row>" : rows.front();
    }

    static std::string T(const char* key) { return global::Translate(key); }

    // Declared before `db`, so it is destroyed after it even without TearDown.
    std::unique_ptr<dbtest::ScratchDb> scratch;
    std::shared_ptr<sql::Database> db;
    http::Engine engine;
};

}  // namespace menutest

// Declares a suite of its own name and runs it once per database kind, giving names such as
// Servers/Suite.Test/MySQL. The user writes the closing semicolon.
#define MENUS_SUITE(Suite)                                                              \
    class Suite : public ::menutest::Menus {};                                          \
    INSTANTIATE_TEST_SUITE_P(                                                           \
        Servers, Suite, ::testing::Values(dbtest::Kind::MySQL, dbtest::Kind::Postgres), \
        [](const auto& info) { return info.param == dbtest::Kind::MySQL ? "MySQL" : "Postgres"; })
