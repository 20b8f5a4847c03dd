// The private routes through the real binary: the token check, the policy check and the audit step in front of
// the console's handlers, over a real primary database.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "integration/console_access/console_fixture.h"
#include "integration/server/server_fixture.h"
#include "model/system/sys_api.h"
#include "model/system/sys_operation_record.h"
#include "platform/sql/database.h"
#include "platform/sql/migrator.h"
#include "support/scratch_db.h"
#include "utils/jwt.h"

namespace {

using namespace consoletest;
using dbtest::Kind;
using dbtest::ScratchDb;
using srvtest::Output;
using srvtest::ServerDir;
using namespace std::chrono_literals;

// One server over a primary database whose console tables and rules were written before it started, as the
// initialisation and its seed data leave them.
class ConsoleAccess : public testing::Test {
protected:
    // Runs once for the suite. The tables and rules are in the database before the server starts,
    // and all tests share that server, so rows written by one test are still there for the next.
    static void SetUpTestSuite() {
        db_ = new ScratchDb(Kind::MySQL);
        dir_ = new ServerDir(Primary(*db_));
        // The console's tables, as the initialisation flow creates them.
        auto handle = db_->Open();
        sql::AutoMigrate<model::system::SysApi>(*handle);
        sql::AutoMigrate<model::system::SysOperationRecord>(*handle);
        handle->Close();
        std::vector<RoleRule> rules;
        for (const char* path : {"/api/createApi", "/api/getAllApis", "/jwt/jsonInBlacklist", "/casbin/updateCasbin",
                                 "/casbin/getPolicyPathByAuthorityId"}) {
            // Role 888 gets five POST rules; a later test expects exactly five paths back for it.
            rules.push_back({"888", path, "POST"});
        }
        // Role 9528 may only read policy paths, which makes it the role that is refused elsewhere.
        rules.push_back({"9528", "/casbin/getPolicyPathByAuthorityId", "POST"});
        // release() hands ownership to the static pointer; StartServer or TearDownTestSuite
        // deletes it.
        child_ = StartWithRules(*dir_, *db_, rules).release();
    }
    // Starts the binary again on the same directory and database, so whatever was stored there
    // carries over. The old child object is deleted first.
    static void StartServer() {
        delete child_;
        child_ = dir_->Start().release();
        ASSERT_TRUE(dir_->WaitServing(*child_)) << Output(*child_);
    }
    static void TearDownTestSuite() {
        // The process goes first, then the directory and the database it was using.
        delete child_;
        delete dir_;
        delete db_;
        child_ = nullptr;
    }
    // If the suite's setup did not get a server running, child_ is null and each test fails here
    // instead of dereferencing it.
    void SetUp() override { ASSERT_NE(child_, nullptr); }

    static ScratchDb* db_;
    static ServerDir* dir_;
    static testsupport::Child* child_;
};
ScratchDb* ConsoleAccess::db_ = nullptr;
ServerDir* ConsoleAccess::dir_ = nullptr;
testsupport::Child* ConsoleAccess::child_ = nullptr;

TEST_F(ConsoleAccess, RefusalsAnswerWithTheirReasonAndStopTheRequest) {
    // Token refusals carry this flag in their data. A refusal by policy, the last case, carries an
    // empty object instead.
    const nlohmann::json reload = {{"reload", true}};
    struct Case {
        const char* name;
        std::string token;
        std::string msg;
        nlohmann::json data;
    } cases[] = {
        {"no token", "", "未登录或非法访问", reload},
        {"expired", Token({.exp_in = -10}), "授权已过期", reload},
        {"not yet valid", Token({.nbf_in = 600}), "Token not active yet", reload},
        {"not a token", "abc.def", "That's not even a token", reload},
        {"wrong key", Token({.key = "another-key"}), "Couldn't handle this token:", reload},
        {"no rule for the role", Token({.role = 9528}), "权限不足", nlohmann::json::object()},
    };
    for (const auto& c : cases) {
        Reply r = Call(*dir_, "POST", "/api/createApi", c.token,
                       R"({"path":"/refused","description":"d","apiGroup":"g","method":"POST"})");
        // Refusals are answered with HTTP status 200; the failure shows only in the body, as code
        // 7 with its message.
        EXPECT_EQ(r.http.status, 200) << c.name;
        EXPECT_EQ(r.body["code"], 7) << c.name;
        EXPECT_EQ(r.body["msg"], c.msg) << c.name;
        EXPECT_EQ(r.body["data"], c.data) << c.name;
    }
    // No other test uses this path, so a single row would mean that a refused request had reached
    // its handler.
    EXPECT_TRUE(db_->Column("SELECT id FROM sys_apis WHERE path = '/refused'").empty()) << "no handler ran";
    EXPECT_TRUE(db_->Column("SELECT id FROM sys_operation_records WHERE path = '/api/createApi' AND body LIKE "
                            "'%/refused%'")
                    .empty())
        << "refused requests are not audited";
}

TEST_F(ConsoleAccess, AGrantedRequestRunsItsHandlerAndIsAudited) {
    // User id 5 and the agent header are chosen to be recognised in the audit record below.
    Reply r = Call(*dir_, "POST", "/api/createApi", Token({.id = 5}),
                   R"({"path":"/granted","description":"d","apiGroup":"g","method":"POST","password":"pw-1"})",
                   {"User-Agent: access-test"});
    ASSERT_EQ(r.body["code"], 0) << r.http.body;
    EXPECT_EQ(db_->Column("SELECT path FROM sys_apis WHERE path = '/granted'").size(), 1u);

    // Ordered by id, so the last row belongs to the request just made; earlier tests may have left
    // rows of their own.
    auto bodies = db_->Column("SELECT body FROM sys_operation_records WHERE path = '/api/createApi' ORDER BY id");
    ASSERT_FALSE(bodies.empty());
    auto stored = nlohmann::json::parse(bodies.back());
    EXPECT_EQ(stored["path"], "/granted");
    // The password was sent as "pw-1" and must be stored masked, while the other fields of the
    // body stay readable.
    EXPECT_EQ(stored["password"], "******");
    EXPECT_EQ(db_->Column("SELECT user_id FROM sys_operation_records ORDER BY id DESC LIMIT 1"),
              std::vector<std::string>{"5"});
    EXPECT_EQ(db_->Column("SELECT agent FROM sys_operation_records ORDER BY id DESC LIMIT 1"),
              std::vector<std::string>{"access-test"});
    EXPECT_EQ(db_->Column("SELECT status FROM sys_operation_records ORDER BY id DESC LIMIT 1"),
              std::vector<std::string>{"200"});

    // A token without a user id names no console user: refused before the handler, so nothing is recorded.
    const auto records = db_->Column("SELECT COUNT(*) FROM sys_operation_records");
    // The x-user-id header is sent along to show that it cannot stand in for the id missing from
    // the token.
    Reply anonymous = Call(*dir_, "POST", "/api/createApi", Token({.id = 0}),
                           R"({"path":"/granted2","description":"d","apiGroup":"g","method":"POST"})",
                           {"x-user-id: 42"});
    EXPECT_EQ(anonymous.body["msg"], "您的帐户异地登陆或令牌失效") << anonymous.http.body;
    EXPECT_EQ(anonymous.body["data"], nlohmann::json({{"reload", true}}));
    EXPECT_EQ(db_->Column("SELECT COUNT(*) FROM sys_operation_records"), records);
    EXPECT_TRUE(db_->Column("SELECT path FROM sys_apis WHERE path = '/granted2'").empty());

    // A plain (not audited) private route leaves no record.
    auto before = db_->Column("SELECT COUNT(*) FROM sys_operation_records");
    Reply paths = Call(*dir_, "POST", "/casbin/getPolicyPathByAuthorityId", Token({}), R"({"authorityId":888})");
    EXPECT_EQ(paths.body["code"], 0) << paths.http.body;
    // The five rules seeded for role 888. The test that replaces rules does so for role 9528 only,
    // so this count holds in any order.
    EXPECT_EQ(paths.body["data"]["paths"].size(), 5u) << paths.http.body;
    EXPECT_EQ(db_->Column("SELECT COUNT(*) FROM sys_operation_records"), before);

    // The method is part of the rule: the role holds POST /api/createApi only.
    EXPECT_EQ(Call(*dir_, "GET", "/api/createApi", Token({})).http.status, 404);
}

TEST_F(ConsoleAccess, ATokenInItsRenewalWindowIsRenewedOnThatRequest) {
    // One hour is left and the buffer is a day (3600 < 86400), so the token is still valid but
    // already inside its renewal window.
    const std::string old_token = Token({.exp_in = 3600, .buffer = 86400});
    Reply r = Call(*dir_, "POST", "/casbin/getPolicyPathByAuthorityId", old_token, R"({"authorityId":888})");
    EXPECT_EQ(r.body["code"], 0) << r.http.body;
    // A missing header reads as an empty string here, which the next line turns into a failure.
    const std::string renewed = r.http.headers["new-token"];
    ASSERT_FALSE(renewed.empty());
    ASSERT_NE(renewed, old_token);
    const std::int64_t expires_at = std::stoll(r.http.headers["new-expires-at"]);
    // The new token runs for 7 days, 604800 seconds from now. The tolerance of 30 seconds allows
    // for the time between issuing it and this check.
    EXPECT_NEAR(static_cast<double>(expires_at), static_cast<double>(Now() + 7 * 86400), 30.0);
    auto parsed = utils::JWT(kKey).ParseToken(renewed);
    ASSERT_TRUE(parsed.ok());
    // The header and the claim inside the token must agree, since a client only looks at the
    // header to know when the token ends.
    EXPECT_EQ(parsed.claims.Registered.ExpiresAt, expires_at);
    EXPECT_EQ(parsed.claims.AuthorityId, 888u);

    // Both work: without single-login mode the old token is not revoked.
    EXPECT_EQ(Call(*dir_, "POST", "/casbin/getPolicyPathByAuthorityId", renewed, R"({"authorityId":888})").body["code"],
              0);
    // A token outside its window is left alone.
    Reply fresh = Call(*dir_, "POST", "/casbin/getPolicyPathByAuthorityId", Token({}), R"({"authorityId":888})");
    // A default token is not close enough to its end, so the answer must not carry the header at
    // all.
    EXPECT_EQ(fresh.http.headers.count("new-token"), 0u);
}

TEST_F(ConsoleAccess, ARuleChangeIsSeenByTheNextRequest) {
    const std::string other = Token({.id = 9, .role = 9528});
    // Taken before the change, this shows that the later success is due to the new rule.
    EXPECT_EQ(Call(*dir_, "POST", "/api/getAllApis", other).body["msg"], "权限不足");
    // Sent with the default token, whose role 888 holds the rule for updateCasbin. The list in the
    // body replaces the rules of role 9528 as a whole rather than adding to them.
    Reply change = Call(*dir_, "POST", "/casbin/updateCasbin", Token({}),
                        R"({"authorityId":9528,"casbinInfos":[{"path":"/api/getAllApis","method":"POST"}]})");
    ASSERT_EQ(change.body["code"], 0) << change.http.body;
    // The same token as before is accepted now: rules are looked up by role on each request, so no
    // new login is needed.
    EXPECT_EQ(Call(*dir_, "POST", "/api/getAllApis", other).body["code"], 0);
    // The replaced rules are gone at once.
    EXPECT_EQ(Call(*dir_, "POST", "/casbin/getPolicyPathByAuthorityId", other, R"({"authorityId":9528})")
                  .body["msg"],
              "权限不足");
}

// Last: it restarts the server.
TEST_F(ConsoleAccess, ALoggedOutTokenIsRefusedAtOnceAndAfterARestart) {
    // User id 11 is used by no other test, so revoking this token cannot affect theirs.
    const std::string token = Token({.id = 11});
    Reply out = Call(*dir_, "POST", "/jwt/jsonInBlacklist", token, "");
    ASSERT_EQ(out.body["code"], 0) << out.http.body;
    EXPECT_EQ(out.body["data"], nlohmann::json::object());
    EXPECT_EQ(Call(*dir_, "POST", "/api/getAllApis", token).body["msg"], "您的帐户异地登陆或令牌失效");
    // An exact-text match: another token of the same user still works.
    EXPECT_EQ(Call(*dir_, "POST", "/api/getAllApis", Token({.id = 11, .exp_in = 7 * 86400 - 5})).body["code"], 0);

    child_->Signal(SIGTERM);
    // The server has to end by itself with exit code 0 within 20 seconds of the signal.
    ASSERT_EQ(child_->Wait(20s), 0) << Output(*child_);
    StartServer();
    // The new process has no memory of the logout, so the refusal must come from what the first
    // one stored.
    EXPECT_EQ(Call(*dir_, "POST", "/api/getAllApis", token).body["msg"], "您的帐户异地登陆或令牌失效");
}

TEST(ConsoleAccessDevelop, DevelopModeSkipsThePolicyCheckButNotTheToken) {
    ScratchDb db(Kind::Postgres);
    // The override switches this server to develop mode. It has its own PostgreSQL database and
    // directory, apart from the shared ones of the suite above.
    ServerDir dir(Primary(db, {{"system.env", "develop"}}));
    auto handle = db.Open();
    sql::AutoMigrate<model::system::SysApi>(*handle);
    handle->Close();
    // The token's user has to exist in the database. No rule is seeded for any role.
    SeedTokenUsers(db);
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    // Role 1 holds no rule, so with the policy check in force this call would be refused.
    Reply r = Call(dir, "POST", "/casbin/getPolicyPathByAuthorityId", Token({.role = 1}), R"({"authorityId":1})");
    EXPECT_EQ(r.body["code"], 0) << r.http.body;
    // A role without rules gets an empty array, not null, so clients can loop over it without a
    // special case.
    EXPECT_EQ(r.body["data"]["paths"], nlohmann::json::array());
    Reply none = Call(dir, "POST", "/casbin/getPolicyPathByAuthorityId", "", R"({"authorityId":1})");
    EXPECT_EQ(none.body["msg"], "未登录或非法访问");
}

}  // namespace
