#pragma once
// Helpers of the console suites: a primary database for the real binary, tokens minted with the test
// configuration's signing key, JSON calls with a token, and access rules written straight into the rule table.
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "integration/server/server_fixture.h"
#include "model/system/sys_user.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"
#include "platform/policy/sql_adapter.h"
#include "platform/sql/database.h"
#include "service/system/casbin_service.h"
#include "support/scratch_db.h"
#include "utils/jwt.h"

namespace consoletest {

using dbtest::Kind;
using dbtest::ScratchDb;
using srvtest::Output;
using srvtest::Overrides;
using srvtest::ServerDir;
using testsupport::HttpAnswer;
using namespace std::chrono_literals;

constexpr const char* kKey = "test-signing-key";  // the signing key of the test configuration

inline Overrides Primary(const ScratchDb& db, Overrides extra = {}) {
    const bool mysql = db.kind() == Kind::MySQL;
    Overrides o;
    o.push_back({"system.db-type", mysql ? "mysql" : "pgsql"});
    o.push_back({mysql ? "mysql" : "pgsql", db.Block()});
    o.insert(o.end(), extra.begin(), extra.end());
    return o;
}

inline std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

struct TokenSpec {
    std::uint64_t id = 5;
    std::uint64_t role = 888;
    std::int64_t exp_in = 7 * 86400;  // seconds from now
    std::int64_t nbf_in = -1000;
    std::int64_t buffer = 86400;
    std::string key = kKey;
};

inline std::string Token(const TokenSpec& s) {
    utils::CustomClaims c;
    c.UUID = "5f0c7d4e-8a8a-4b8f-9a55-0a1b2c3d4e5f";
    c.ID = s.id;
    c.Username = "admin";
    c.NickName = "Admin";
    c.AuthorityId = s.role;
    c.BufferTime = s.buffer;
    c.Registered.ExpiresAt = Now() + s.exp_in;
    c.Registered.NotBefore = Now() + s.nbf_in;
    c.Registered.Issuer = "test-issuer";
    auto token = utils::JWT(s.key).CreateToken(c);
    EXPECT_TRUE(token.ok());
    return token.ok() ? *token : std::string();
}

// The console users the tokens of these suites name (Token: id 5 unless told), each made to hold `roles`: the token
// check accepts a token only for a live, enabled user holding the token's role. A user already there keeps its row
// and gets the roles it lacks.
inline void SeedTokenUsers(const ScratchDb& db, const std::vector<std::uint64_t>& ids = {5, 9, 11},
                           const std::vector<std::uint64_t>& roles = {888, 9528, 8881, 1, 7}) {
    using model::system::SysUser;
    using model::system::SysUserAuthority;
    auto handle = db.Open();
    sql::AutoMigrate<SysUser>(*handle);
    for (std::uint64_t id : ids) {
        if (!handle->Model<SysUser>().Where("id = ?", id).TryFirst()) {
            SysUser u;
            u.ID = id;
            u.Username = "token-user-" + std::to_string(id);
            u.UUID = id == 5 ? "5f0c7d4e-8a8a-4b8f-9a55-0a1b2c3d4e5f"  // the UUID Token writes
                             : "00000000-0000-4000-8000-" + std::string(12 - std::to_string(id).size(), '0') +
                                   std::to_string(id);
            u.AuthorityId = roles.front();
            u.Enable = 1;
            handle->Model<SysUser>().OmitAssociations().Create(u);
        }
        for (std::uint64_t role : roles) {
            SysUserAuthority held{id, role};
            if (!handle->Model<SysUserAuthority>()
                     .Where("sys_user_id = ? AND sys_authority_authority_id = ?", id, role)
                     .TryFirst())
                handle->Model<SysUserAuthority>().Create(held);
        }
    }
    handle->Close();
    // Rows written with their ids leave PostgreSQL's sequence behind: users created later must not collide.
    if (db.kind() == Kind::Postgres)
        db.Column("SELECT setval(pg_get_serial_sequence('sys_users', 'id'), (SELECT MAX(id) FROM sys_users))");
}

struct Reply {
    HttpAnswer http;
    nlohmann::json body;
};

inline Reply Call(const ServerDir& dir, const std::string& method, const std::string& path, const std::string& token,
           const std::string& body = "{}", std::vector<std::string> headers = {}) {
    testsupport::HttpRequest r;
    r.method = method;
    r.url = dir.Url(path);
    r.body = body;
    r.headers = std::move(headers);
    r.headers.push_back("Content-Type: application/json");
    if (!token.empty()) r.headers.push_back("x-token: " + token);
    Reply out{testsupport::Http(r), {}};
    out.body = nlohmann::json::parse(out.http.body, nullptr, false);
    return out;
}

inline void Rule(const ScratchDb& db, const std::string& role, const std::string& path, const std::string& method) {
    db.Exec("INSERT INTO casbin_rule (ptype, v0, v1, v2, v3, v4, v5, v6, v7) VALUES ('p', '" + role + "', '" + path +
            "', '" + method + "', '', '', '', '', '')");
}

struct RoleRule {
    std::string role, path, method;
};

// Writes `rules` into the rule table (laid out by the policy store itself) and the token users (SeedTokenUsers) and
// starts the server of `dir` over them, as the seed data leaves a database. Null, with a test failure, when the server does not serve.
inline std::unique_ptr<testsupport::Child> StartWithRules(const ServerDir& dir, const ScratchDb& db,
                                                          const std::vector<RoleRule>& rules) {
    SeedTokenUsers(db);
    {
        auto handle = db.Open();
        policy::SqlAdapter::EnsureTable(*handle, service::system::CasbinService::kRuleTable);
        handle->Close();
    }
    for (const auto& r : rules) Rule(db, r.role, r.path, r.method);
    auto child = dir.Start();
    if (!dir.WaitServing(*child)) {
        ADD_FAILURE() << Output(*child);
        return nullptr;
    }
    return child;
}


}  // namespace consoletest
