// A password change through the real binary: the token and policy checks in front of the handler, and the audit
// row it leaves, with both passwords masked.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "integration/server/server_fixture.h"
#include "model/system/sys_authority.h"
#include "model/system/sys_base_menu.h"
#include "model/system/sys_jwt_blacklist.h"
#include "model/system/sys_operation_record.h"
#include "model/system/sys_user.h"
#include "platform/policy/sql_adapter.h"
#include "platform/sql/database.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"
#include "service/system/casbin_service.h"
#include "support/scratch_db.h"
#include "utils/bcrypt.h"
#include "utils/jwt.h"

namespace {

using dbtest::Kind;
using dbtest::ScratchDb;
using namespace std::chrono_literals;

// Drives one password change through a real server process on a MySQL scratch database. The
// schema, the user and the policy rule are written before the server starts; a token signed here
// with the server's own key then carries two requests, one refused and one accepted. The results
// are read straight from the database: the new hash in the user row, and one masked audit row for
// each request.
constexpr const char* kKey = "test-signing-key";  // the signing key of the test configuration

TEST(UserAudit, PasswordChangeIsAuditedWithBothPasswordsMasked) {
    ScratchDb db(Kind::MySQL);
    model::system::SysUser user;
    {
        auto handle = db.Open();
        using namespace model::system;
        sql::AutoMigrate<SysUser, SysBaseMenu, SysAuthority, JwtBlacklist, SysOperationRecord>(*handle);
        policy::SqlAdapter::EnsureTable(*handle, service::system::CasbinService::kRuleTable);
        user.Username = "admin";
        user.UUID = "5f0c7d4e-8a8a-4b8f-9a55-0a1b2c3d4e5f";
        user.Password = *utils::BcryptHash("Old-Secret-1");
        user.AuthorityId = 888;
        // Create writes the generated key back into user, and the token and the later SELECT both
        // depend on that ID.
        handle->Model<SysUser>().Create(user);
        handle->Close();
    }
    // Role 888 needs this row to get past the policy check; without it the requests would stop
    // before the handler and the expected codes would not come from the password comparison.
    db.Exec(
        "INSERT INTO casbin_rule (ptype, v0, v1, v2, v3, v4, v5, v6, v7) VALUES "
        "('p', '888', '/user/changePassword', 'POST', '', '', '', '', '')");

    srvtest::ServerDir dir({{"system.db-type", "mysql"}, {"mysql", db.Block()}});
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << srvtest::Output(*child);

    utils::CustomClaims c;
    c.UUID = user.UUID;
    c.ID = user.ID;
    c.Username = "admin";
    c.AuthorityId = 888;
    c.BufferTime = 86400;
    // Seven days is 604800 seconds, far more than the BufferTime of 86400, so the token is not
    // close to expiry.
    c.Registered.ExpiresAt = static_cast<std::int64_t>(std::time(nullptr)) + 7 * 86400;
    c.Registered.NotBefore = static_cast<std::int64_t>(std::time(nullptr)) - 1000;
    const std::string token = *utils::JWT(kKey).CreateToken(c);

    struct Case {
        const char* name;
        std::string current, next;
        int code;
    };
    // The order matters: the wrong password is tried while Old-Secret-1 is still stored, and the
    // second case then replaces it.
    const Case cases[] = {
        {"wrong current password", "Not-The-One", "New-Secret-2", 7},
        {"right current password", "Old-Secret-1", "New-Secret-2", 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        testsupport::HttpRequest r;
        r.method = "POST";
        r.url = dir.Url("/user/changePassword");
        r.body = nlohmann::json{{"password", k.current}, {"newPassword", k.next}}.dump();
        r.headers = {"Content-Type: application/json", "x-token: " + token};
        auto answer = testsupport::Http(r);
        auto body = nlohmann::json::parse(answer.body, nullptr, false);
        EXPECT_EQ(body.value("code", -1), k.code) << answer.body;
    }
    // A bcrypt hash carries its own salt, so the stored value is verified against the password and
    // not compared with a fresh hash.
    EXPECT_TRUE(utils::BcryptCheck(
        "New-Secret-2", db.Column("SELECT password FROM sys_users WHERE id = " + std::to_string(user.ID))[0]));

    const auto bodies =
        db.Column("SELECT body FROM sys_operation_records WHERE path = '/user/changePassword' ORDER BY id");
    // Two rows for two requests: the refused change is audited as well as the successful one.
    ASSERT_EQ(bodies.size(), 2u);
    for (const auto& text : bodies) {
        auto stored = nlohmann::json::parse(text, nullptr, false);
        EXPECT_EQ(stored["password"], "******") << text;
        EXPECT_EQ(stored["newPassword"], "******") << text;
        // The raw text is searched, so a password that leaked under some other key would be caught
        // too.
        for (const char* secret : {"Old-Secret-1", "New-Secret-2", "Not-The-One"})
            EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
    child->Signal(SIGTERM);
    EXPECT_EQ(child->Wait(20s), 0) << srvtest::Output(*child);
}

}  // namespace
