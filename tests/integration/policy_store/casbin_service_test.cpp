// The policy service over a real primary database (MariaDB): the process-wide engine, a role's rules replaced,
// an API renamed inside the table.
#include "service/system/casbin_service.h"
#include "router/handle.h"
#include "support/test_assembly.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "global/global.h"
#include "integration/sql_layer/fixture.h"
#include "platform/policy/enforcer.h"
#include "platform/policy/sql_adapter.h"
#include "platform/sql/migrator.h"

namespace model::system::request {
// Found by argument lookup from the comparisons of lists below.
inline bool operator==(const CasbinInfo& a, const CasbinInfo& b) { return a.Path == b.Path && a.Method == b.Method; }
inline std::ostream& operator<<(std::ostream& os, const CasbinInfo& i) { return os << i.Method << " " << i.Path; }
}  // namespace model::system::request

namespace {

using model::system::request::CasbinInfo;
using service::system::CasbinService;

// Shares one scratch database and one process-wide engine among all its tests, so rules written by
// one test are still there in the next. The tests that write keep apart by using role ids of their
// own, 777 to 783.
class CasbinServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Before a primary database is open there is no engine, and callers refuse.
        EXPECT_EQ(testsupport::SystemServices().casbin_service.Casbin(), nullptr);
        // The refusal takes the form each return type offers: false for a decision, a failed
        // result for a change, an empty list for a read.
        EXPECT_FALSE(testsupport::SystemServices().casbin_service.Enforce("888", "/api/createApi", "POST"));
        EXPECT_FALSE(testsupport::SystemServices().casbin_service.UpdateCasbin(888, {{"/a", "GET"}}).ok());
        EXPECT_TRUE(testsupport::SystemServices().casbin_service.GetPolicyPathByAuthorityId(888).empty());

        const auto addr = sqltest::Address(sql::Dialect::MySQL);
        // A failed assertion returns from this function at once and leaves the handles below null,
        // which is why the tear-down tests both before using them.
        ASSERT_TRUE(addr.missing.empty()) << "run under scripts/services: missing " << addr.missing;
        // The process id keeps two runs on one server from choosing the same database name.
        name_ = "policysvc_" + std::to_string(getpid());
        // This connection goes to the server's own mysql schema, because the scratch database must
        // exist before a connection can name it.
        admin_ = sql::Database::Open(sql::Dialect::MySQL, sqltest::Dsn(sql::Dialect::MySQL, addr, "mysql"));
        admin_->Exec("CREATE DATABASE " + admin_->Ident(name_));
        sql::Options o;
        // InnoDB tables take part in transactions, and the test of failed lists below needs the
        // delete of the old rows to roll back.
        o.table_options = "ENGINE=InnoDB";
        db_ = sql::Database::Open(sql::Dialect::MySQL, sqltest::Dsn(sql::Dialect::MySQL, addr, name_), o);
        // From here on Casbin() has a primary database to build its engine over. The null checks
        // above must come before this line.
        global::SetPrimaryDB(db_);
    }

    static void TearDownTestSuite() {
        // The global handle goes first, so nothing can reach the database through it once the
        // connection is closed. The admin connection stays open longest because it has to drop the
        // scratch database.
        global::SetPrimaryDB(nullptr);
        if (db_) db_->Close();
        db_.reset();
        if (admin_) {
            admin_->Exec("DROP DATABASE " + admin_->Ident(name_));
            admin_->Close();
        }
    }

    // Counts rows with SQL, past the engine, so that a test can tell what is stored from what is
    // loaded. The condition is pasted in as SQL text. A count without a value becomes -1, which
    // matches no expected number.
    static std::int64_t Rows(const std::string& where) {
        auto rows = db_->Raw("SELECT count(*) FROM " + db_->Ident(CasbinService::kRuleTable) + " WHERE " + where);
        return rows.i64(0, 0).value_or(-1);
    }

    // These are static because gtest builds a new fixture object for each test, while the database
    // has to last for the whole suite.
    static inline std::string name_;
    static inline std::shared_ptr<sql::Database> admin_, db_;
    service::system::CasbinService& svc_ = testsupport::SystemServices().casbin_service;
};

TEST_F(CasbinServiceTest, TheEngineIsCreatedOnceWithItsTable) {
    policy::Enforcer* engine = testsupport::SystemServices().casbin_service.Casbin();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(testsupport::SystemServices().casbin_service.Casbin(), engine);
    EXPECT_TRUE(sql::HasTable(*db_, CasbinService::kRuleTable));
}

TEST_F(CasbinServiceTest, UpdateCasbinReplacesARolesRules) {
    // Roles 777 and 778 both hold POST /api/createApi, so a replacement that deleted by path
    // instead of by role would show up in the counts below.
    ASSERT_TRUE(svc_.UpdateCasbin(777, {{"/api/createApi", "POST"}, {"/user/:id", "GET"}}).ok());
    ASSERT_TRUE(svc_.UpdateCasbin(778, {{"/api/createApi", "POST"}}).ok());
    EXPECT_EQ(svc_.GetPolicyPathByAuthorityId(777),
              (std::vector<CasbinInfo>{{"/api/createApi", "POST"}, {"/user/:id", "GET"}}));
    // The stored rule is /user/:id, so a yes for /user/9 comes from pattern matching and not from
    // comparing texts.
    EXPECT_TRUE(testsupport::SystemServices().casbin_service.Enforce("777", "/user/9", "GET"));

    ASSERT_TRUE(svc_.UpdateCasbin(777, {{"/api/deleteApi", "POST"}}).ok());
    EXPECT_EQ(svc_.GetPolicyPathByAuthorityId(777), (std::vector<CasbinInfo>{{"/api/deleteApi", "POST"}}));
    // No reload is called in between: UpdateCasbin changes the table and the loaded rules
    // together, so the old rule stops counting at once.
    EXPECT_FALSE(testsupport::SystemServices().casbin_service.Enforce("777", "/user/9", "GET"));
    EXPECT_TRUE(testsupport::SystemServices().casbin_service.Enforce("777", "/api/deleteApi", "POST"));
    EXPECT_EQ(Rows("v0 = '777'"), 1);
    EXPECT_EQ(Rows("v0 = '778'"), 1);  // other roles keep theirs
    EXPECT_TRUE(testsupport::SystemServices().casbin_service.Enforce("778", "/api/createApi", "POST"));
}

TEST_F(CasbinServiceTest, ARefusedOrFailedListLeavesTheOldRules) {
    struct Case {
        const char* name;
        std::vector<CasbinInfo> infos;
    };
    // Each list that is not empty begins with a valid pair for /api/getApiList, which would stay
    // behind if a write stopped halfway. The long path is a slash and 100 letters, 101 characters
    // for a column of 100.
    const std::vector<Case> cases = {
        {"empty list", {}},
        {"one pair twice", {{"/api/getApiList", "POST"}, {"/api/getApiList", "POST"}}},
        {"a path longer than its column", {{"/api/getApiList", "POST"}, {"/" + std::string(100, 'p'), "POST"}}},
        // Not UTF-8: only the database refuses it, inside the transaction, after the old rows were deleted there.
        {"a path the column cannot store", {{"/api/getApiList", "POST"}, {"/api/\xff\xfe", "POST"}}},
    };
    ASSERT_TRUE(svc_.UpdateCasbin(779, {{"/api/getAllApis", "POST"}, {"/api/getApiById", "POST"}}).ok());
    const std::vector<CasbinInfo> old_rules = {{"/api/getAllApis", "POST"}, {"/api/getApiById", "POST"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = svc_.UpdateCasbin(779, c.infos);
        ASSERT_FALSE(r.ok());
        // All four causes give this same text, so a caller cannot tell from the message which one
        // it was.
        EXPECT_EQ(r.error().text, "存在相同api,添加失败,请联系管理员");
        // Both sides are checked: the list and the decisions come from the loaded rules, the
        // counts from the table.
        EXPECT_EQ(svc_.GetPolicyPathByAuthorityId(779), old_rules);
        EXPECT_EQ(Rows("v0 = '779'"), 2);
        EXPECT_EQ(Rows("v0 = '779' AND v1 = '/api/getApiList'"), 0);
        EXPECT_TRUE(testsupport::SystemServices().casbin_service.Enforce("779", "/api/getAllApis", "POST"));
        EXPECT_FALSE(testsupport::SystemServices().casbin_service.Enforce("779", "/api/getApiList", "POST"));
    }
}

TEST_F(CasbinServiceTest, UpdateCasbinApiRewritesTheTableButNotTheLoadedRules) {
    ASSERT_TRUE(svc_.UpdateCasbin(780, {{"/old/path", "POST"}, {"/kept", "GET"}}).ok());
    ASSERT_TRUE(svc_.UpdateCasbin(781, {{"/old/path", "POST"}}).ok());
    ASSERT_TRUE(testsupport::SystemServices().casbin_service.Enforce("780", "/old/path", "POST"));

    // The rename goes across roles: the rows of 780 and 781 both become PUT /new/path, hence the
    // count of 2 below.
    ASSERT_TRUE(svc_.UpdateCasbinApi("/old/path", "/new/path", "POST", "PUT").ok());
    EXPECT_EQ(Rows("v1 = '/old/path'"), 0);
    EXPECT_EQ(Rows("v1 = '/new/path' AND v2 = 'PUT'"), 2);
    // Decisions keep the loaded rules until the next load.
    EXPECT_TRUE(testsupport::SystemServices().casbin_service.Enforce("780", "/old/path", "POST"));
    EXPECT_FALSE(testsupport::SystemServices().casbin_service.Enforce("781", "/new/path", "PUT"));
    // The list is read from the loaded rules as well. After this test the shared engine and the
    // table disagree about 780 and 781, so a later test should not rely on these roles.
    EXPECT_EQ(svc_.GetPolicyPathByAuthorityId(781), (std::vector<CasbinInfo>{{"/old/path", "POST"}}));

    // A process started now (a new engine over the same table) has the new path and not the old.
    policy::Enforcer restarted(std::make_shared<policy::SqlAdapter>(db_, CasbinService::kRuleTable));
    // The new engine answers without an explicit load call, since it gets its rules from the table
    // through the adapter.
    EXPECT_TRUE(restarted.Enforce("780", "/new/path", "PUT"));
    EXPECT_TRUE(restarted.Enforce("781", "/new/path", "PUT"));
    EXPECT_FALSE(restarted.Enforce("780", "/old/path", "POST"));
    EXPECT_TRUE(restarted.Enforce("780", "/kept", "GET"));
}

TEST_F(CasbinServiceTest, ClearCasbinRemovesByRoleOrByApi) {
    ASSERT_TRUE(svc_.UpdateCasbin(782, {{"/api/x", "POST"}, {"/api/y", "GET"}}).ok());
    ASSERT_TRUE(svc_.UpdateCasbin(783, {{"/api/x", "POST"}}).ok());
    // The first argument is the field at which the values start. Field 1 is the path, so this pair
    // removes POST /api/x from 782 and 783 in one call.
    EXPECT_TRUE(svc_.ClearCasbin(1, {"/api/x", "POST"}));
    // The result tells whether a rule was removed, so the same call a second time gives false.
    EXPECT_FALSE(svc_.ClearCasbin(1, {"/api/x", "POST"}));
    EXPECT_EQ(Rows("v1 = '/api/x'"), 0);
    EXPECT_FALSE(testsupport::SystemServices().casbin_service.Enforce("783", "/api/x", "POST"));
    // Field 0 is the role, so this takes what 782 has left, which is GET /api/y.
    EXPECT_TRUE(svc_.ClearCasbin(0, {"782"}));
    EXPECT_TRUE(svc_.GetPolicyPathByAuthorityId(782).empty());
    EXPECT_FALSE(svc_.ClearCasbin(-1, {"782"}));
    EXPECT_FALSE(svc_.ClearCasbin(0, {""}));  // would match every rule
    EXPECT_TRUE(svc_.ClearCache().ok());
}

}  // namespace
