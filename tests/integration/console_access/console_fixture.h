#pragma once
// Helpers of the console suites: a primary database for the real binary, tokens minted with the test
// configuration's signing key, JSON calls with a token, and access rules written straight into the rule table.
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "integration/server/server_fixture.h"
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

// Writes `rules` into the rule table (laid out by the policy store itself) and starts the server of `dir` over
// them, as the seed data leaves a database. Null, with a test failure, when the server does not serve.
inline std::unique_ptr<testsupport::Child> StartWithRules(const ServerDir& dir, const ScratchDb& db,
                                                          const std::vector<RoleRule>& rules) {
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
