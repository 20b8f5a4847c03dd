// Dictionaries, the audit trail and the tenant records' administration through the real binary: a role granted
// their routes creates and reads rows; the primary database is PostgreSQL, the tenant database MariaDB.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "integration/console_access/console_fixture.h"
#include "model/system/sys_dictionary.h"
#include "model/system/sys_operation_record.h"
#include "model/system/sys_user.h"
#include "platform/sql/database.h"
#include "platform/sql/migrator.h"

namespace {

using namespace consoletest;

// Runs one story against a started server with two scratch databases: the console's own on
// PostgreSQL and a tenant database on MariaDB. The console tables are migrated first, then the
// server starts with access rules for role 888, and the HTTP calls follow. Order matters, because
// the audit list read at the end is expected to hold exactly the two creations made before it.
// Tenant rows are also checked directly in the tenant database, past the server.
TEST(ConsoleRoutes, DictionariesAuditTrailAndTenantRecordsThroughTheServer) {
    ScratchDb primary(Kind::Postgres), tools(Kind::MySQL);
    // The tenant database reaches the server as the single entry of db-list, next to the primary
    // one.
    ServerDir dir(Primary(primary, {{"db-list", "[" + tools.Entry("varnok_dba_tools_db") + "]"}}));
    {
        auto handle = primary.Open();
        sql::AutoMigrate<model::system::SysUser>(*handle);
        sql::AutoMigrate<model::system::SysDictionary>(*handle);
        sql::AutoMigrate<model::system::SysDictionaryDetail>(*handle);
        sql::AutoMigrate<model::system::SysOperationRecord>(*handle);
        handle->Close();
    }
    // Each rule is a role, a path without its query string and a method. The five calls below use
    // one rule each, so a new call needs its own rule here.
    auto child = StartWithRules(dir, primary,
                                {{"888", "/sysDictionary/createSysDictionary", "POST"},
                                 {"888", "/sysDictionary/findSysDictionary", "GET"},
                                 {"888", "/sysOperationRecord/getSysOperationRecordList", "GET"},
                                 {"888", "/varnokUser/createVarnokUser", "POST"},
                                 {"888", "/varnokUser/getVarnokUserList", "GET"}});
    ASSERT_NE(child, nullptr);

    Reply created = Call(dir, "POST", "/sysDictionary/createSysDictionary", Token({}),
                         R"({"name":"n","type":"color","status":true,"sysDictionaryDetails":[)"
                         R"({"label":"red","value":1,"status":true,"sort":1}]})");
    ASSERT_EQ(created.body["code"], 0) << created.http.body;
    // Looked up by type, not by ID; the nested detail must come back with its dictionary.
    Reply found = Call(dir, "GET", "/sysDictionary/findSysDictionary?type=color", Token({}), "");
    ASSERT_EQ(found.body["code"], 0) << found.http.body;
    EXPECT_EQ(found.body["data"]["resysDictionary"]["sysDictionaryDetails"][0]["label"], "red");

    Reply tenant = Call(dir, "POST", "/varnokUser/createVarnokUser", Token({}),
                        R"({"name":"tenant-a","password":"tenant-pw","userTag":"t"})");
    ASSERT_EQ(tenant.body["code"], 0) << tenant.http.body;
    // $2a$10$ is the head of a bcrypt hash of cost 10, so the password was hashed before storage.
    EXPECT_TRUE(tools.Column("SELECT password FROM varnok_user WHERE name = 'tenant-a'").at(0).starts_with("$2a$10$"));
    Reply tenants = Call(dir, "GET", "/varnokUser/getVarnokUserList?page=1&pageSize=10&name=tenant", Token({}), "");
    // The filter says tenant and the row is tenant-a, so the name matches on a part.
    EXPECT_EQ(tenants.body["data"]["total"], 1) << tenants.http.body;

    // Both creations were audited, newest first, the tenant's password masked.
    Reply trail = Call(dir, "GET", "/sysOperationRecord/getSysOperationRecordList?page=1&pageSize=10", Token({}), "");
    ASSERT_EQ(trail.body["code"], 0) << trail.http.body;
    const auto& list = trail.body["data"]["list"];
    // Two records for four earlier calls: the GETs leave none. This stops the test before the
    // indexing below can run past the list.
    ASSERT_EQ(list.size(), 2u) << trail.http.body;
    EXPECT_EQ(list[0]["path"], "/varnokUser/createVarnokUser");
    EXPECT_EQ(list[1]["path"], "/sysDictionary/createSysDictionary");
    // The record keeps the request body as a string of JSON, which needs a second parse.
    EXPECT_EQ(nlohmann::json::parse(list[0]["body"].get<std::string>())["password"], "******");
}

}  // namespace
