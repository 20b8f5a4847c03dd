// The eight tenant records' administration routes, registered as the server registers them (without the token and
// policy steps), against fresh tenant and metadata databases on MariaDB; rows are read back from the tables.
#include "router/customer/tenant_records.h"

#include "api/v1/enter.h"
#include "initialize/assembly.h"
#include "middleware/groups.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "global/global.h"
#include "global/translator.h"
#include "initialize/table_registry.h"
#include "model/system/sys_operation_record.h"
#include "platform/http/engine.h"
#include "platform/i18n/translator.h"
#include "platform/sql/database.h"
#include "platform/sql/migrator.h"
#include "support/engine_call.h"
#include "support/error_log.h"
#include "support/scratch_db.h"
#include "utils/bcrypt.h"

namespace {

using dbtest::Kind;
using dbtest::ScratchDb;
using nlohmann::json;

// One response envelope split into its parts. Success is code 0 in these tests, so the -1 default
// cannot be mistaken for it.
struct Answer {
    int code = -1;
    json data;
    std::string msg;
};

// GoogleTest builds a new fixture object for each test, so databases, engine and log start fresh.
// The database list, primary database and log are reached through process-wide globals, which is
// why SetUp installs them before a request is made.
class TenantRecords : public testing::Test {
protected:
    void SetUp() override {
        tools_ = tools_db_.Open();
        metadata_ = metadata_db_.Open();
        // Both databases get the same tables. The consumption check in MemberDifferences depends
        // on it: it reads user_consumption from each of them to see which one received the row, so
        // the table has to exist even where it stays empty.
        initialize::MigrateTenantTables(*tools_);
        initialize::MigrateTenantTables(*metadata_);
        // The audit counts at the end of MemberDifferences are read from this model's table in the
        // primary database.
        sql::AutoMigrate<model::system::SysOperationRecord>(*tools_);
        global::SetDatabaseList({{"varnok_dba_tools_db", tools_}, {"varnok_metadata_db", metadata_}});
        global::SetPrimaryDB(tools_);
        ASSERT_EQ(testsupport::LoadCatalogues("en"), "");
        log_ = std::make_shared<testsupport::ErrorLog>();
        global::SetLog(log_);
        // The group stands in for the private group, whose first step hands the audited routes their audit step.
        http::RouterGroup group = engine_.Group(
            "", middleware::AuditsInto(global::Facilities(), initialize::ProcessAssembly().services.system.operation_record_service));
        router::customer::TenantRecordsRouter().InitTenantRecordsRouter(group, initialize::ProcessAssembly().apis.customer);
    }
    // The globals let go of the databases before these are closed, so code running later cannot
    // pick up a closed connection through them.
    void TearDown() override {
        global::SetDatabaseList({});
        global::SetPrimaryDB(nullptr);
        tools_->Close();
        metadata_->Close();
    }

    // The GET calls leave the body at its default, a JSON null. Just the envelope's code, data and
    // msg are handed on, so a test sees the outcome as a client reading the envelope would.
    Answer Call(const std::string& method, const std::string& target, const json& body = nullptr) {
        testsupport::EnvelopeAnswer a = testsupport::CallEngine(engine_, method, target, body);
        return {a.code, a.data, a.msg};
    }
    // Expected messages are looked up by key in the catalogue loaded by SetUp, so rewording a text
    // there does not break the tests.
    static std::string T(const char* key) { return global::Translate(key); }
    // Joins all lines captured since SetUp, not just the latest. In the looped test that includes
    // lines left by members handled in earlier rounds.
    std::string LastError() {
        std::string all;
        for (const auto& l : log_->Lines()) all += l + "\n";
        return all;
    }
    // Reads one column of the tenant database as text, which is why counts are compared with
    // strings such as "2".
    std::vector<std::string> Tools(const std::string& sql) { return tools_db_.Column(sql); }

    // Declared before the handles opened from them, and therefore destroyed after them.
    ScratchDb tools_db_{Kind::MySQL}, metadata_db_{Kind::MySQL};
    std::shared_ptr<sql::Database> tools_, metadata_;
    std::shared_ptr<testsupport::ErrorLog> log_;
    http::Engine engine_;
};

// The members with a primary key walk the same life: create, list, find, update, delete one, delete several.
TEST_F(TenantRecords, MembersWithAnIdShareOneLifeCycle) {
    // One row per member: the route names below its group, the key under which find returns the
    // record, its table and the body to create. changed_key names the field left out of the
    // update; an empty one skips that check.
    struct Member {
        std::string group, create, del, del_many, update, find, list, data_key, table;
        json body;
        std::string changed_key;
    } members[] = {
        {"varnokUser", "createVarnokUser", "deleteVarnokUser", "deleteVarnokUserByIds", "UpdateUser",
         "findVarnokUser", "getVarnokUserList", "revarnokUser", "varnok_user",
         {{"name", "alice"}, {"email", "a@example.com"}, {"userTag", "t1"}}, "name"},
        {"varnokEmail", "CreateEmail", "DeleteEmail", "DeleteEmailByIds", "UpdateEmail", "FindEmail", "GetEmailList",
         "revarnokEmail", "varnok_email", {{"email", "a@example.com"}, {"code", "123456"}}, "code"},
        {"UserToken", "CreateUserToken", "deleteUserToken", "deleteUserTokenByIds", "UpdateVarnokUserToken",
         "findVarnokAwsUserToken", "getVarnokAwsUserTokenList", "revarnokAwsUserToken", "varnok_user_token", {}, ""},
        {"PlayLog", "CreatePlayLog", "DeletePlayLog", "DeletePlayLogByIds", "UpdatePlayLog", "findVarnokPlayLog",
         "getVarnokPlayLogList", "revarnokPlayLog", "varnok_play_log", {{"category", "queries"}}, ""},
        {"RolePrivilege", "createVarnokRolePrivilege", "deleteVarnokRolePrivilege", "deleteVarnokRolePrivilegeByIds",
         "updateVarnokRolePrivilege", "findVarnokRolePrivilege", "GetRolePrivilegeList", "revarnokRolePrivilege",
         "varnok_role_privilege", {}, ""},
    };
    // The members use different tables, so the counts start from zero in each round: 2 after the
    // creates, 1 after the single delete, 0 after the batch delete.
    for (auto& m : members) {
        SCOPED_TRACE(m.group);
        const std::string base = "/" + m.group + "/";
        // An entry written as {} holds a JSON null, not an empty object, so it is replaced here
        // before it is sent as a body.
        json body = m.body.is_null() ? json::object() : m.body;
        ASSERT_EQ(Call("POST", base + m.create, body).msg, T("general.createSuccss")) << LastError();
        ASSERT_EQ(Call("POST", base + m.create, body).code, 0);
        // Page 0 has to behave like a first page: both rows are expected back, not an empty or
        // shifted slice.
        Answer list = Call("GET", base + m.list + "?page=0&pageSize=10");
        ASSERT_EQ(list.code, 0) << list.msg;
        EXPECT_EQ(list.data["total"], 2);
        ASSERT_EQ(list.data["list"].size(), 2u);
        // Takes whichever row the list puts first, so the test does not depend on the sort order.
        // The other row's id is read further down, once this one is gone.
        const auto id = list.data["list"][0]["ID"].get<std::uint64_t>();

        Answer found = Call("GET", base + m.find + "?ID=" + std::to_string(id));
        ASSERT_EQ(found.code, 0) << found.msg;
        EXPECT_EQ(found.data[m.data_key]["ID"], id);
        EXPECT_EQ(Call("GET", base + m.find).msg, T("general.queryFailErr")) << "no ID in the query";

        // An update writes the whole row: a member absent from the body is cleared.
        json changed = body;
        if (!m.changed_key.empty()) changed.erase(m.changed_key);
        changed["ID"] = id;
        EXPECT_EQ(Call("PUT", base + m.update, changed).msg, T("general.updateSuccess"));
        // For varnokUser the update sends email, userTag and ID, so the name read back must be ""
        // and no longer "alice".
        if (!m.changed_key.empty()) {
            EXPECT_EQ(Call("GET", base + m.find + "?ID=" + std::to_string(id)).data[m.data_key][m.changed_key], "");
        }

        EXPECT_EQ(Call("DELETE", base + m.del, {{"ID", id}}).msg, T("general.deleteSuccess"));
        EXPECT_EQ(Call("GET", base + m.list + "?page=1&pageSize=10").data["total"], 1);
        EXPECT_EQ(Call("DELETE", base + m.del, json::object()).msg, T("general.deletFailErr"))
            << "a delete without an id has no condition";
        EXPECT_EQ(Call("DELETE", base + m.del_many, {{"ids", json::array()}}).msg,
                  T("sys_operation_record.batchDeleteSuccess"));
        // Also proves that the empty id list above removed nothing: the second row must still be
        // listed for its id to be read. The request carries no paging values, and the list has to
        // cope with that.
        const auto rest = Call("GET", base + m.list).data["list"][0]["ID"].get<std::uint64_t>();
        EXPECT_EQ(Call("DELETE", base + m.del_many, {{"ids", {rest}}}).code, 0);
        EXPECT_EQ(Call("GET", base + m.list).data["total"], 0);
        // The list now reports 0, yet both rows are still in the table, one marked by the single
        // delete and one by the batch delete.
        EXPECT_EQ(Tools("SELECT COUNT(*) FROM " + m.table + " WHERE deleted_at IS NOT NULL"),
                  std::vector<std::string>{"2"})
            << "rows are soft-deleted";
    }
}

// The sections share one pair of databases and run in order, so later counts depend on the rows
// made earlier. Adding a user near the top changes the totals further down.
TEST_F(TenantRecords, MemberDifferences) {
    // VarnokUser: a single delete of a missing row fails; the list filters by name and tag; an update of a
    // missing id creates the row.
    EXPECT_EQ(Call("DELETE", "/varnokUser/deleteVarnokUser", {{"ID", 999}}).msg, T("general.deletFailErr"));
    EXPECT_EQ(Call("DELETE", "/PlayLog/DeletePlayLog", {{"ID", 999}}).msg, T("general.deleteSuccess"))
        << "other members delete by key without reading first";
    for (const char* name : {"alice", "malice", "bob"})
        Call("POST", "/varnokUser/createVarnokUser", {{"name", name}, {"userTag", std::string("tag-") + name}});
    // The name filter matches inside the text: "lic" is found in alice and malice but not in bob.
    // Adding the tag narrows the result, since "tag-m" fits tag-malice and not tag-alice.
    EXPECT_EQ(Call("GET", "/varnokUser/getVarnokUserList?name=lic").data["total"], 2);
    EXPECT_EQ(Call("GET", "/varnokUser/getVarnokUserList?name=lic&userTag=tag-m").data["total"], 1);
    EXPECT_EQ(Call("GET", "/varnokEmail/GetEmailList?name=lic").code, 0) << "other members ignore it";
    EXPECT_EQ(Call("PUT", "/varnokUser/UpdateUser", {{"ID", 500}, {"name", "carol"}}).code, 0);
    EXPECT_EQ(Tools("SELECT name FROM varnok_user WHERE id = 500"), std::vector<std::string>{"carol"});
    // The four are alice, malice, bob and carol, whom the update just created; dave comes later.
    // The one-day window in 2000 below must then exclude all four, which shows that the end bound
    // is applied too.
    EXPECT_EQ(Call("GET", "/varnokUser/getVarnokUserList?startCreatedAt=2000-01-01T00:00:00Z&endCreatedAt="
                          "2999-01-01T00:00:00Z")
                  .data["total"],
              4);
    EXPECT_EQ(Call("GET", "/varnokUser/getVarnokUserList?startCreatedAt=2000-01-01T00:00:00Z&endCreatedAt="
                          "2000-01-02T00:00:00Z")
                  .data["total"],
              0);

    // A password written from the console is stored hashed, as sign-up stores it; a hash sent back stays as it is.
    ASSERT_EQ(Call("POST", "/varnokUser/createVarnokUser", {{"name", "dave"}, {"password", "pw-Plain-1"}}).code, 0);
    const std::string hash = Tools("SELECT password FROM varnok_user WHERE name = 'dave'").at(0);
    // The prefix is bcrypt's version marker followed by cost 10.
    EXPECT_TRUE(hash.starts_with("$2a$10$")) << hash;
    EXPECT_TRUE(utils::BcryptCheck("pw-Plain-1", hash));
    const std::string dave = Tools("SELECT id FROM varnok_user WHERE name = 'dave'").at(0);
    ASSERT_EQ(Call("PUT", "/varnokUser/UpdateUser", {{"ID", std::stoi(dave)}, {"name", "dave"}, {"password", hash}}).code,
              0);
    // bcrypt salts each run, so hashing the submitted hash again would have stored a different
    // string. Equality proves it was recognised and kept.
    EXPECT_EQ(Tools("SELECT password FROM varnok_user WHERE name = 'dave'"), std::vector<std::string>{hash});

    // RoleAssign: no id column — deletes and finds by id fail; an update writes the non-empty fields to the rows
    // of its user.
    ASSERT_EQ(Call("POST", "/RoleAssign/CreateRoleAssign", {{"userId", 7}, {"roleId", 1}, {"applyAllCluster", true}})
                  .code,
              0);
    EXPECT_EQ(Call("DELETE", "/RoleAssign/deleteVarnokRoleAssign", {{"ID", 7}}).msg, T("general.deletFailErr"));
    EXPECT_EQ(Call("GET", "/RoleAssign/FindRoleAssign?userId=7").msg, T("general.queryFailErr"));
    EXPECT_EQ(Call("PUT", "/RoleAssign/UpdateRoleAssign", {{"userId", 7}, {"roleId", 3}}).code, 0);
    // The user id selects the row here: user 7 was created with role 1, and the update turns that
    // into 3.
    EXPECT_EQ(Tools("SELECT role_id FROM varnok_role_assign WHERE user_id = 7"), std::vector<std::string>{"3"});
    EXPECT_EQ(Call("PUT", "/RoleAssign/UpdateRoleAssign", {{"userId", 8}, {"roleId", 3}}).msg,
              T("general.updateFailErr"))
        << "no rows for that user";
    Answer assigns = Call("GET", "/RoleAssign/GetRoleAssignList?page=1&pageSize=5");
    ASSERT_EQ(assigns.code, 0) << assigns.msg;
    // contains() takes the whole text as a single key name, punctuation included; nothing in it is
    // parsed.
    EXPECT_TRUE(assigns.data["list"][0].contains("type:enum('permanent', 'from_to');validPeriod"));

    // UserConsumption: the metadata database's counters, no primary key.
    Answer usage = Call("POST", "/userConsumption/createUserConsumption", {{"clusterId", 41}, {"userName", "u"}});
    ASSERT_EQ(usage.code, 0) << usage.msg;
    EXPECT_EQ(metadata_db_.Column("SELECT cluster_id FROM user_consumption"), std::vector<std::string>{"41"});
    EXPECT_TRUE(Tools("SELECT cluster_id FROM user_consumption").empty()) << "not the tenant database";
    EXPECT_EQ(Call("DELETE", "/userConsumption/deleteUserConsumption", {{"ID", 1}}).msg, T("general.deletFailErr"));
    EXPECT_EQ(Call("PUT", "/userConsumption/updateUserConsumption", {{"clusterId", 41}}).msg,
              T("general.updateFailErr"));
    EXPECT_EQ(Call("GET", "/userConsumption/getUserConsumptionList").data["total"], 1);

    // UserToken: the single delete deletes like its siblings.
    Call("POST", "/UserToken/CreateUserToken", json::object());
    const std::string token_id = Tools("SELECT id FROM varnok_user_token").at(0);
    EXPECT_EQ(Call("DELETE", "/UserToken/deleteUserToken", {{"ID", std::stoi(token_id)}}).msg,
              T("general.deleteSuccess"));
    // Counts live rows only, because a soft-deleted row stays in the table with deleted_at set.
    EXPECT_EQ(Tools("SELECT COUNT(*) FROM varnok_user_token WHERE deleted_at IS NULL"), std::vector<std::string>{"0"});

    // Create, delete and update are audited; reads are not.
    EXPECT_EQ(Tools("SELECT COUNT(*) FROM sys_operation_records WHERE method = 'GET'"), std::vector<std::string>{"0"});
    // The test has sent 17 writing requests by now, some of them refused, so this is a loose lower
    // bound and not an exact count.
    EXPECT_GT(std::stoi(Tools("SELECT COUNT(*) FROM sys_operation_records").at(0)), 5);
}

}  // namespace
