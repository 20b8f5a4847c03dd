/*
 * Each test starts on a scratch database that is opened, migrated and made the process's primary
 * one before the policy engine is first asked for; the message catalogue, the log and the routes
 * come after that. A request from Call or CallText acts as the role in `caller` and comes back as
 * an Answer. Rows are prepared mostly by going past the handlers, and results are read with plain
 * SQL, so a test can hold an endpoint's answer against what was stored. ROLES_SUITE turns the
 * fixture into a suite that runs once per database kind.
 */
#pragma once
// The role and button-right endpoints against a fresh primary database on MariaDB or PostgreSQL: the real handlers
// on an in-process engine (without the token and policy steps), the process's policy engine over that database, and
// what the requests wrote read back from the tables with the vendors' own clients.
//
// The policy engine is created once per process over the primary database of its first use; CTest runs every test
// in a process of its own, so each test's engine sits on that test's database.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/v1/system/sys_authority.h"
#include "api/v1/system/sys_authority_btn.h"
#include "global/global.h"
#include "model/system/request/sys_casbin.h"
#include "model/system/sys_authority.h"
#include "model/system/sys_authority_btn.h"
#include "model/system/sys_base_menu.h"
#include "model/system/sys_user.h"
#include "platform/http/engine.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"
#include "platform/sql/sql.h"
#include "service/system/casbin_service.h"
#include "service/system/sys_authority.h"
#include "support/acting_role.h"
#include "support/test_assembly.h"
#include "router/handle.h"
#include "support/engine_call.h"
#include "support/error_log.h"
#include "support/scratch_db.h"

namespace rolestest {

using nlohmann::json;
using Strings = std::vector<std::string>;

// The default code -1 is neither the 0 of success nor the 7 of a refusal, so an Answer that was
// not filled in matches no expected case.
struct Answer {
    int status = 0;
    int code = -1;
    json data;
    std::string msg;
};

class Roles : public ::testing::TestWithParam<dbtest::Kind> {
protected:
    void SetUp() override {
        // The static outlives the fixture object, so a second test in one process counts 2 here
        // and stops before it opens a database.
        static int tests_in_process = 0;
        ASSERT_EQ(++tests_in_process, 1)
            << "the policy engine stays on the database of the first test of the process: run one test per process "
               "(ctest does; directly, pass --gtest_filter with one test)";
        scratch = std::make_unique<dbtest::ScratchDb>(GetParam());
        db = scratch->Open();
        using namespace model::system;
        sql::AutoMigrate<SysUser, SysBaseMenu, SysAuthority, SysBaseMenuParameter, SysBaseMenuBtn, SysAuthorityBtn>(
            *db);
        // Has to precede the Casbin() call: that call creates the engine, which stays bound to the
        // database that is primary at that moment.
        global::SetPrimaryDB(db);
        ASSERT_NE(testsupport::SystemServices().casbin_service.Casbin(), nullptr);
        ASSERT_EQ(testsupport::LoadCatalogues("zh"), "");
        // Installed after the set-up steps above, so that what they log does not enter the counts
        // a test takes at its end.
        log = std::make_shared<testsupport::ErrorLog>();
        global::SetLog(log);

        using v1::system::AuthorityApi;
        using v1::system::AuthorityBtnApi;
        engine.Use(testsupport::ActAs([this] { return caller; }));
        http::RouterGroup authority = engine.Group("/authority");
        authority.POST("/createAuthority", router::Handle(testsupport::SystemApis().authority_api, &v1::system::AuthorityApi::CreateAuthority));
        authority.POST("/deleteAuthority", router::Handle(testsupport::SystemApis().authority_api, &v1::system::AuthorityApi::DeleteAuthority));
        authority.PUT("/updateAuthority", router::Handle(testsupport::SystemApis().authority_api, &v1::system::AuthorityApi::UpdateAuthority));
        authority.POST("/copyAuthority", router::Handle(testsupport::SystemApis().authority_api, &v1::system::AuthorityApi::CopyAuthority));
        authority.POST("/setDataAuthority", router::Handle(testsupport::SystemApis().authority_api, &v1::system::AuthorityApi::SetDataAuthority));
        authority.POST("/getAuthorityList", router::Handle(testsupport::SystemApis().authority_api, &v1::system::AuthorityApi::GetAuthorityList));
        http::RouterGroup btn = engine.Group("/authorityBtn");
        btn.POST("/getAuthorityBtn", router::Handle(testsupport::SystemApis().authority_btn_api, &v1::system::AuthorityBtnApi::GetAuthorityBtn));
        btn.POST("/setAuthorityBtn", router::Handle(testsupport::SystemApis().authority_btn_api, &v1::system::AuthorityBtnApi::SetAuthorityBtn));
        btn.POST("/canRemoveAuthorityBtn", router::Handle(testsupport::SystemApis().authority_btn_api, &v1::system::AuthorityBtnApi::CanRemoveAuthorityBtn));
    }

    // The global reference goes first, so that nothing reaches a closed connection through it, and
    // the connection is closed before the scratch object is released: PostgreSQL refuses to drop a
    // database that still has sessions.
    void TearDown() override {
        global::SetPrimaryDB(nullptr);
        // Null when SetUp stopped at its first assertion, because TearDown runs even then.
        if (db) db->Close();
        db.reset();
        scratch.reset();
    }

    Answer Call(const std::string& method, const std::string& target, const json& body) const {
        testsupport::EnvelopeAnswer e = testsupport::CallEngine(engine, method, target, body);
        // Filled by position: the order must stay that of the fields in Answer.
        return {e.status, e.code, e.data, e.msg};
    }
    Answer CallText(const std::string& method, const std::string& target, const std::string& body) const {
        testsupport::EnvelopeAnswer e = testsupport::CallEngineText(engine, method, target, body);
        return {e.status, e.code, e.data, e.msg};
    }

    // A role written straight through the SQL layer, with the given data authority and menus.
    void AddRole(std::uint64_t id, std::uint64_t parent = 0, const std::vector<std::uint64_t>& data_authority = {},
                 const std::vector<model::system::SysBaseMenu>& menus = {}) {
        model::system::SysAuthority a;
        a.AuthorityId = id;
        a.AuthorityName = "role-" + std::to_string(id);
        a.ParentId = parent;
        for (auto d : data_authority) {
            // A stub with only its id is enough for the join row; ListRoles names role 2 in role
            // 1's set before role 2 is written.
            model::system::SysAuthority granted;
            granted.AuthorityId = d;
            a.DataAuthorityId.push_back(granted);
        }
        a.SysBaseMenus = menus;
        db->Model<model::system::SysAuthority>().Create(a);
    }

    model::system::SysBaseMenu AddMenu(const std::string& name, std::int64_t sort) {
        model::system::SysBaseMenu m;
        m.ParentId = "0";
        m.Path = name;
        m.Name = name;
        m.Component = "view/" + name + ".vue";
        m.Sort = sort;
        db->Model<model::system::SysBaseMenu>().Create(m);
        return m;
    }

    // A console user acting as `current` and holding `held`.
    model::system::SysUser AddUser(const std::string& name, std::uint64_t current,
                                   const std::vector<std::uint64_t>& held) {
        model::system::SysUser u;
        u.Username = name;
        u.UUID = "uuid-" + name;
        // The current role and the held ones are stored apart and not checked against each other,
        // so a user may act as 301 while holding only 300.
        u.AuthorityId = current;
        for (auto r : held) {
            model::system::SysAuthority a;
            a.AuthorityId = r;
            u.Authorities.push_back(a);
        }
        db->Model<model::system::SysUser>().Create(u);
        return u;
    }

    // Button grants of a role on a menu, written straight into the table.
    void Grant(std::uint64_t role, std::uint64_t menu, const std::vector<std::uint64_t>& buttons) {
        // The ids need not belong to existing menu buttons: the tests use numbers such as 11 and
        // 21 without creating any button.
        for (auto b : buttons)
            scratch->Exec("INSERT INTO sys_authority_btns (authority_id, sys_menu_id, sys_base_menu_btn_id) VALUES (" +
                          std::to_string(role) + ", " + std::to_string(menu) + ", " + std::to_string(b) + ")");
    }

    // Rows read back, each as one text column, ordered.
    Strings AllRoles() const {
        // The order is numeric, not textual: 999 comes before 8000.
        return scratch->Column("SELECT authority_id FROM sys_authorities ORDER BY authority_id");
    }
    Strings MenusOf(std::uint64_t role) const {
        return scratch->Column("SELECT sys_base_menu_id FROM sys_authority_menus WHERE sys_authority_authority_id = " +
                               std::to_string(role) + " ORDER BY sys_base_menu_id");
    }
    // "menu:button" pairs of a role.
    Strings ButtonsOf(std::uint64_t role) const {
        return scratch->Column("SELECT " + Concat("sys_menu_id", "sys_base_menu_btn_id") +
                               " FROM sys_authority_btns WHERE authority_id = " + std::to_string(role) +
                               " ORDER BY sys_menu_id, sys_base_menu_btn_id");
    }
    Strings DataAuthorityOf(std::uint64_t role) const {
        // The selected column holds the granted role, the filtered one the role that has the
        // grant: after AddRole(888, 0, {9528}) the answer for 888 is 9528.
        return scratch->Column(
            "SELECT data_authority_id_authority_id FROM sys_data_authority_id WHERE sys_authority_authority_id = " +
            std::to_string(role) + " ORDER BY data_authority_id_authority_id");
    }
    // "METHOD path" of a role's rules in the rule table, ordered.
    Strings RulesOf(std::uint64_t role) const {
        // v0 is the role as text, v1 the path and v2 the method. Sorting goes by path first
        // although the method is printed first, so "POST /api/getAllApis" precedes "GET
        // /user/:id".
        return scratch->Column("SELECT " + Concat("v2", "v1", " ") + " FROM casbin_rule WHERE v0 = '" +
                               std::to_string(role) + "' ORDER BY v1, v2");
    }
    // Goes through the policy service instead of an INSERT, so that the engine learns the rules
    // too. The list must not be empty, since the service refuses that. A failed ASSERT leaves only
    // this helper, not the calling test.
    void GiveRules(std::uint64_t role, const std::vector<model::system::request::CasbinInfo>& rules) {
        ASSERT_TRUE(testsupport::SystemServices().casbin_service.UpdateCasbin(role, rules).ok());
    }

    // Usable only once SetUp has loaded the catalogue, so case tables that call it are built
    // inside the test bodies.
    static std::string T(const char* key) { return global::Translate(key); }

    std::unique_ptr<dbtest::ScratchDb> scratch;
    std::shared_ptr<sql::Database> db;
    std::shared_ptr<testsupport::ErrorLog> log;
    http::Engine engine;
    std::uint64_t caller = 888;  // the role the requests act for (888: a root role)

private:
    // MariaDB reads || as a logical OR by default, so the joining is written per server.
    // Concat("v2", "v1", " ") gives CONCAT(v2, ' ', v1) there and v2 || ' ' || v1 on PostgreSQL.
    std::string Concat(const char* a, const char* b, const char* sep = ":") const {
        const std::string s(sep);
        return GetParam() == dbtest::Kind::MySQL ? "CONCAT(" + std::string(a) + ", '" + s + "', " + b + ")"
                                                 : std::string(a) + " || '" + s + "' || " + b;
    }
};

}  // namespace rolestest

// The derived class gives each suite its own name, and the last argument names the two runs, as in
// Servers/CreateRoles.TestName/Postgres. Use it at namespace scope, with the semicolon written by
// the caller.
#define ROLES_SUITE(Suite)                                                              \
    class Suite : public ::rolestest::Roles {};                                         \
    INSTANTIATE_TEST_SUITE_P(                                                           \
        Servers, Suite, ::testing::Values(dbtest::Kind::MySQL, dbtest::Kind::Postgres), \
        [](const auto& info) { return info.param == dbtest::Kind::MySQL ? "MySQL" : "Postgres"; })
