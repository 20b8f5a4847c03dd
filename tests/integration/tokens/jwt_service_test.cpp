// Revoked tokens and renewal against the real servers of scripts/services: the blacklist table on MariaDB and
// PostgreSQL, the current-token record in Redis.
#include "service/system/jwt_service.h"

#include <gtest/gtest.h>
#include <hiredis/hiredis.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "api/v1/system/sys_jwt_blacklist.h"
#include "global/global.h"
#include "support/error_log.h"
#include "support/test_assembly.h"
#include "router/handle.h"
#include "global/translator.h"
#include "integration/tenant_records/tenant_fixture.h"
#include "model/system/sys_jwt_blacklist.h"
#include "platform/cache/expiring_set.h"
#include "platform/http/engine.h"
#include "platform/i18n/translator.h"
#include "platform/log/logger.h"
#include "platform/redis/client.h"
#include "platform/sql/migrator.h"
#include "router/system/sys_jwt.h"
#include "support/captured_stdout.h"
#include "support/process.h"
#include "utils/jwt.h"

namespace {

using model::system::JwtBlacklist;
using service::system::JwtService;
using testsupport::RequireEnv;

// SetUp puts this key into the service's configuration and Token signs with it directly, so tokens
// from either side parse with the same key.
const std::string kKey = "integration-signing-key";
// In seconds, the unit of the expiry and buffer claims.
constexpr std::int64_t kDay = 86400;

using testsupport::ErrorLog;

// A direct connection to the Redis server, to read back what the service wrote.
class RedisProbe {
public:
    RedisProbe() {
        const std::string addr = RequireEnv("REDIS_ADDR");
        const auto colon = addr.rfind(':');
        c_ = redisConnect(addr.substr(0, colon).c_str(), std::stoi(addr.substr(colon + 1)));
    }
    ~RedisProbe() {
        if (c_) redisFree(c_);
    }
    // hiredis reports a failed connect either as a null context or as a context with err set, so
    // both are tested.
    bool ok() const { return c_ && !c_->err; }
    // %b passes pointer and length, so the key is sent byte for byte. A missing key, a value that
    // is not a string and a failed command all come back as nullopt.
    std::optional<std::string> Get(const std::string& key) {
        auto* r = static_cast<redisReply*>(redisCommand(c_, "GET %b", key.data(), key.size()));
        std::optional<std::string> out;
        if (r && r->type == REDIS_REPLY_STRING) out.emplace(r->str, r->len);
        if (r) freeReplyObject(r);
        return out;
    }
    long long Pttl(const std::string& key) {
        auto* r = static_cast<redisReply*>(redisCommand(c_, "PTTL %b", key.data(), key.size()));
        // Redis itself answers -1 for a key without expiry and -2 for a missing key, so -100
        // stands apart as "no usable reply".
        const long long v = r && r->type == REDIS_REPLY_INTEGER ? r->integer : -100;
        if (r) freeReplyObject(r);
        return v;
    }
    // A plain SET stores the value without expiry and drops one the key had. The
    // unparsable-lifetime test relies on this when it expects a PTTL of -1.
    void Set(const std::string& key, const std::string& value) {
        auto* r =
            static_cast<redisReply*>(redisCommand(c_, "SET %b %b", key.data(), key.size(), value.data(), value.size()));
        if (r) freeReplyObject(r);
    }
    void Del(const std::string& key) {
        auto* r = static_cast<redisReply*>(redisCommand(c_, "DEL %b", key.data(), key.size()));
        if (r) freeReplyObject(r);
    }

private:
    redisContext* c_ = nullptr;
};

// The name doubles as the Redis key. The tests create no scratch Redis as they do a scratch
// database, so a random number keeps keys of separate tests and runs apart. The generator is
// seeded once per process.
std::string UniqueUser() {
    static std::mt19937_64 rng{std::random_device{}()};
    return "token-test-user-" + std::to_string(rng());
}

// Runs each test once per SQL dialect, with a scratch database, an empty blacklist cache and an
// empty log of its own. Redis, the configuration and the other globals are shared across tests, so
// SetUp puts back the values the tests count on.
class TokenStore : public testing::TestWithParam<sql::Dialect> {
protected:
    void SetUp() override {
        scratch_ = std::make_unique<tenanttest::ScratchDb>(GetParam(), "tokens");
        db_ = scratch_->Open();
        sql::AutoMigrate<JwtBlacklist>(*db_);
        global::SetPrimaryDB(db_);
        // 168 hours are 7 days, the same span as the token lifetime configured below.
        global::SetTokenBlacklistCache(std::make_shared<cache::ExpiringSet>(std::chrono::hours(168)));
        redis::Options o;
        o.addr = RequireEnv("REDIS_ADDR");
        global::SetRedisClient(std::make_shared<redis::Client>(o));
        global::SetLog(log_);
        global::UpdateConfig([](config::Server& s) {
            s.jwt.signing_key = kKey;
            s.jwt.expires_time = "7d";
            s.jwt.buffer_time = "1d";
            s.jwt.issuer = "integration";
            // Set back for each test because the renewal test switches it in the process-wide
            // configuration.
            s.system.use_multipoint = false;
        });
        // A fatal failure in SetUp makes GoogleTest skip the test body but still run TearDown.
        ASSERT_TRUE(redis_.ok());
    }
    // The global pointer goes before the database is closed. Cache, log and configuration stay
    // installed until this fixture's next SetUp replaces them.
    void TearDown() override {
        global::SetPrimaryDB(nullptr);
        global::SetRedisClient(nullptr);
        db_->Close();
    }

    // Texts of the live rows of the table, in insertion order.
    std::vector<std::string> Rows() {
        sql::Rows rows = db_->Raw("SELECT jwt FROM jwt_blacklists WHERE deleted_at IS NULL ORDER BY id");
        std::vector<std::string> out;
        // A NULL column shows up as "<null>", so it fails a comparison visibly.
        for (std::size_t r = 0; r < rows.size(); ++r) out.push_back(rows.text(r, 0).value_or("<null>"));
        return out;
    }

    static JwtBlacklist Record(std::string jwt) {
        JwtBlacklist b;
        b.Jwt = std::move(jwt);
        return b;
    }

    // Signs a token without going through the service, so nothing is written to Redis or the
    // blacklist. exp is absolute Unix time in seconds. NotBefore lies 1000 seconds back so that
    // the token is already valid when parsed, and the buffer claim of one day matches the
    // configured buffer_time.
    std::string Token(const std::string& user, std::int64_t exp) {
        utils::CustomClaims c;
        c.UUID = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
        c.ID = 3;
        c.Username = user;
        c.AuthorityId = 888;
        c.BufferTime = kDay;
        c.Registered.ExpiresAt = exp;
        c.Registered.Issuer = "integration";
        c.Registered.NotBefore = std::time(nullptr) - 1000;
        return *utils::JWT(kKey).CreateToken(c);
    }

    // Declared before db_ so that it outlives that handle when the fixture is destroyed.
    std::unique_ptr<tenanttest::ScratchDb> scratch_;
    std::shared_ptr<sql::Database> db_;
    std::shared_ptr<ErrorLog> log_ = std::make_shared<ErrorLog>();
    RedisProbe redis_;
};

TEST_P(TokenStore, BlacklistingInsertsTheRowAndFillsTheCache) {
    const std::string token = Token("alice", std::time(nullptr) + 3600);
    auto& svc = testsupport::SystemServices().jwt_service;
    EXPECT_FALSE(svc.IsBlacklist(token));
    ASSERT_TRUE(svc.JsonInBlacklist(Record(token)).ok());
    EXPECT_EQ(Rows(), std::vector<std::string>{token});
    EXPECT_TRUE(svc.IsBlacklist(token));
    // One character less or a trailing space must not match: the lookup compares whole texts,
    // without prefix matching or trimming.
    EXPECT_FALSE(svc.IsBlacklist(token.substr(0, token.size() - 1)));
    EXPECT_FALSE(svc.IsBlacklist(token + " "));
}

TEST_P(TokenStore, AFreshCacheFilledAtStartHoldsEveryLiveRow) {
    const std::string first = Token("a", std::time(nullptr) + 3600), second = Token("b", std::time(nullptr) + 3600);
    auto& svc = testsupport::SystemServices().jwt_service;
    ASSERT_TRUE(svc.JsonInBlacklist(Record(first)).ok());
    ASSERT_TRUE(svc.JsonInBlacklist(Record(second)).ok());
    // A row another process wrote, and one that was deleted (soft) since.
    db_->Exec(
        "INSERT INTO jwt_blacklists (created_at, updated_at, jwt) VALUES (CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, ?)",
        std::string("written-elsewhere"));
    db_->Exec(
        "INSERT INTO jwt_blacklists (created_at, updated_at, deleted_at, jwt) "
        "VALUES (CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, ?)",
        std::string("deleted-row"));

    // What a restart does: a new, empty cache, then the load.
    global::SetTokenBlacklistCache(std::make_shared<cache::ExpiringSet>(std::chrono::hours(168)));
    // The rows are still in the table, yet the answer is false: the lookup consults the cache
    // alone. That is why the load after a start matters.
    EXPECT_FALSE(svc.IsBlacklist(first));
    testsupport::SystemServices().jwt_service.LoadAll();
    EXPECT_TRUE(svc.IsBlacklist(first));
    EXPECT_TRUE(svc.IsBlacklist(second));
    EXPECT_TRUE(svc.IsBlacklist("written-elsewhere"));
    EXPECT_FALSE(svc.IsBlacklist("deleted-row"));
    // The two tokens and the row written elsewhere make three; the soft-deleted row must not be
    // counted.
    EXPECT_EQ(global::TokenBlacklistCache().Size(), 3u);
    EXPECT_TRUE(log_->Lines().empty());
}

// Dropping the table makes both the insert and the load fail while the cache still holds "kept".
TEST_P(TokenStore, AFailedInsertOrLoadLeavesTheCacheAsItWas) {
    auto& svc = testsupport::SystemServices().jwt_service;
    ASSERT_TRUE(svc.JsonInBlacklist(Record("kept")).ok());
    db_->Exec("DROP TABLE jwt_blacklists");

    auto failed = svc.JsonInBlacklist(Record("not-kept"));
    ASSERT_FALSE(failed.ok());
    EXPECT_FALSE(failed.error().message.empty());
    // A token enters the cache only when its insert succeeded, so cache and table do not drift
    // apart on an error.
    EXPECT_FALSE(svc.IsBlacklist("not-kept"));

    // The load reports its failure through the log alone, and it must not empty the cache first,
    // or "kept" would stop being revoked.
    testsupport::SystemServices().jwt_service.LoadAll();
    EXPECT_TRUE(svc.IsBlacklist("kept"));
    const auto lines = log_->Lines();
    // The one line belongs to the load. The failed insert returned its error to the caller and
    // logged nothing itself.
    ASSERT_EQ(lines.size(), 1u);
    // rfind with start position 0 can match only at the beginning, so this is a "starts with"
    // test.
    EXPECT_EQ(lines[0].rfind("加载数据库jwt黑名单失败! error=", 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), std::string("加载数据库jwt黑名单失败! error=").size())
        << "the database's error is logged";
}

TEST_P(TokenStore, LogOutRevokesTheCallersOwnToken) {
    testing::internal::CaptureStdout();  // the translator reports each catalogue it loads
    const auto error =
        global::MessageTranslator().InitTranslator("en", std::string(SOURCE_DIR) + "/server/resource/lang/");
    // The capture ends before the assertion, because a failing ASSERT returns at once and would
    // leave standard output captured.
    testsupport::CapturedStdout();
    ASSERT_FALSE(error) << *error;
    http::Engine engine;
    // The route is registered straight on the engine with no middleware before it, so the handler
    // has to take the token from the x-token header itself.
    router::system::JwtRouter{}.InitJwtRouter(engine, testsupport::SystemApis());
    EXPECT_EQ(engine.Routes(), std::vector<std::string>{"POST /jwt/jsonInBlacklist"});

    const std::string token = Token("bob", std::time(nullptr) + 3600);
    http::LocalRequest request;
    request.method = "POST";
    request.target = "/jwt/jsonInBlacklist";
    request.headers.Add("x-token", token);
    auto answer = engine.Perform(request);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"code":0,"data":{},"msg":"Token invalidated successfully"})");
    EXPECT_TRUE(testsupport::SystemServices().jwt_service.IsBlacklist(token));
    EXPECT_EQ(Rows(), std::vector<std::string>{token});

    db_->Exec("DROP TABLE jwt_blacklists");
    // Cleared first so that the second request carries one x-token and not both.
    request.headers.Clear();
    request.headers.Add("x-token", "another-token");
    answer = engine.Perform(request);
    EXPECT_EQ(answer.body, R"({"code":7,"data":{},"msg":"Token invalidation failed"})");
    // The client was told that the revocation failed, so the token must not count as revoked
    // either.
    EXPECT_FALSE(testsupport::SystemServices().jwt_service.IsBlacklist("another-token"));
    const auto lines = log_->Lines();
    // The successful request logged nothing; the single line comes from the failed one.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Token invalidation failed error=", 0), 0u) << lines[0];
    // The translator is process-wide, so its catalogue is dropped again for the tests that follow.
    global::MessageTranslator().Reset();
}

// ---- renewal --------------------------------------------------------------------------------------------------------

TEST_P(TokenStore, RenewalInsideTheWindowWithAndWithoutSingleLogin) {
    // Renewal is due when less than the one-day buffer is left. The limit is pinned from both
    // sides: 86399 seconds left renews, 86401 does not. A missing record is expected in the log
    // just where single login is on and a renewal takes place.
    const struct {
        const char* name;
        bool multipoint;
        std::optional<std::string> stored;  // the user's current token in Redis before the request
        std::int64_t left;                  // seconds before the old token's exp
        bool renewed;
        bool logs_missing_record;
    } cases[] = {
        {"single login, no record", true, std::nullopt, 3600, true, true},
        {"single login, a record", true, std::string("stored-token-text"), 3600, true, false},
        {"single login, not due", true, std::string("stored-token-text"), 2 * kDay, false, false},
        {"one second inside the window", true, std::nullopt, kDay - 1, true, true},
        {"a second more than the window left", true, std::nullopt, kDay + 1, false, false},
        {"several logins allowed", false, std::string("stored-token-text"), 3600, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        global::UpdateConfig([&](config::Server& s) { s.system.use_multipoint = c.multipoint; });
        // Cache, log and user name are replaced in each round so that results cannot leak into the
        // next case. The blacklist table is not emptied.
        global::SetTokenBlacklistCache(std::make_shared<cache::ExpiringSet>(std::chrono::hours(168)));
        auto log = std::make_shared<ErrorLog>();
        global::SetLog(log);
        const std::string user = UniqueUser();
        redis_.Del(user);
        if (c.stored) redis_.Set(user, *c.stored);

        const std::int64_t old_exp = std::time(nullptr) + c.left;
        const std::string old_token = Token(user, old_exp);
        // A modifiable copy, since the renewal writes the new expiry back into the claims it is
        // given.
        utils::CustomClaims claims = utils::JWT(kKey).ParseToken(old_token).claims;
        // The service reads the clock itself, so the call is bracketed: the new expiry must lie
        // between before + 604800 and after + 604800 seconds.
        const std::int64_t before = std::time(nullptr);
        const auto renewal = testsupport::SystemServices().jwt_service.RenewIfDue(old_token, claims);
        const std::int64_t after = std::time(nullptr);

        ASSERT_EQ(renewal.has_value(), c.renewed);
        if (!c.renewed) {
            EXPECT_EQ(claims.Registered.ExpiresAt, old_exp);
            // Holds for both kinds of case: a stored text must be unchanged, and an absent record
            // must still be absent.
            EXPECT_EQ(redis_.Get(user), c.stored) << "nothing is written when no renewal is due";
            EXPECT_TRUE(log->Lines().empty());
            continue;
        }
        // The new token: a week from now, every other claim kept; the claims carry the new expiry.
        EXPECT_NE(renewal->token, old_token);
        EXPECT_GE(renewal->expires_at, before + 7 * kDay);
        EXPECT_LE(renewal->expires_at, after + 7 * kDay);
        EXPECT_EQ(claims.Registered.ExpiresAt, renewal->expires_at);
        const utils::ParsedToken fresh = utils::JWT(kKey).ParseToken(renewal->token);
        ASSERT_TRUE(fresh.ok()) << fresh.ErrorText();
        EXPECT_EQ(fresh.claims.Registered.ExpiresAt, renewal->expires_at);
        // The old token is parsed again because claims was changed by the renewal. Replacing the
        // expiry alone and comparing the JSON shows that no other claim moved.
        utils::CustomClaims expected = utils::JWT(kKey).ParseToken(old_token).claims;
        expected.Registered.ExpiresAt = renewal->expires_at;
        EXPECT_EQ(utils::ClaimsJson(fresh.claims), utils::ClaimsJson(expected));
        // The old token itself is not revoked by the renewal; only the stored record is.
        EXPECT_FALSE(testsupport::SystemServices().jwt_service.IsBlacklist(old_token));

        const auto lines = log->Lines();
        if (c.logs_missing_record) {
            // A missing record is logged but does not stop the renewal; the new token is still
            // issued and stored.
            EXPECT_EQ(lines, std::vector<std::string>{"get redis jwt failed error=redis: nil"});
        } else {
            // The streamed part is evaluated only when the assertion fails, so front() is never
            // called on an empty list.
            EXPECT_TRUE(lines.empty()) << lines.front();
        }
        if (c.multipoint) {
            EXPECT_EQ(redis_.Get(user), renewal->token);
            const long long pttl = redis_.Pttl(user);
            // The record's lifetime follows the token's: at most 604800000 ms, with one minute
            // allowed for a slow run.
            EXPECT_GT(pttl, (7 * kDay - 60) * 1000);
            EXPECT_LE(pttl, 7 * kDay * 1000);
            if (c.stored) {
                // With single login the token that was stored until now is revoked, in the cache
                // as well as the table. It is looked for as the last row because the table carries
                // over between rounds.
                EXPECT_TRUE(testsupport::SystemServices().jwt_service.IsBlacklist(*c.stored));
                EXPECT_EQ(Rows().back(), *c.stored);
            }
        } else {
            EXPECT_EQ(redis_.Get(user), c.stored) << "Redis is left alone when several logins are allowed";
            if (c.stored) {
                EXPECT_FALSE(testsupport::SystemServices().jwt_service.IsBlacklist(*c.stored));
            }
        }
        redis_.Del(user);
    }
}

// Without this the TEST_P bodies would not run; each one is executed once for MySQL and once for
// Postgres.
INSTANTIATE_TEST_SUITE_P(Servers, TokenStore, testing::Values(sql::Dialect::MySQL, sql::Dialect::Postgres),
                         tenanttest::ServerName);

// ---- the current-token record ---------------------------------------------------------------------------------------

class RedisRecord : public testing::Test {
protected:
    // These tests touch just the Redis record, so no database is opened. The 90-minute lifetime
    // gives the expiry check a value different from the 7 days used above.
    void SetUp() override {
        redis::Options o;
        o.addr = RequireEnv("REDIS_ADDR");
        global::SetRedisClient(std::make_shared<redis::Client>(o));
        global::UpdateConfig([](config::Server& s) { s.jwt.expires_time = "90m"; });
        ASSERT_TRUE(redis_.ok());
        redis_.Del(user_);
    }
    void TearDown() override {
        redis_.Del(user_);
        global::SetRedisClient(nullptr);
    }
    RedisProbe redis_;
    // Initialised with each new fixture object, so each test works on a key of its own.
    const std::string user_ = UniqueUser();
};

TEST_F(RedisRecord, SetAndGetTheUsersCurrentToken) {
    auto& svc = testsupport::SystemServices().jwt_service;
    auto absent = svc.GetRedisJWT(user_);
    ASSERT_FALSE(absent.ok());
    // An absent record has its own error kind, which lets a caller tell "no token stored" from
    // "Redis cannot be asked".
    EXPECT_EQ(absent.error().kind, utils::ErrorKind::kNotFound);
    EXPECT_EQ(absent.error().message, "redis: nil");

    ASSERT_TRUE(svc.SetRedisJWT("token-1", user_).ok());
    EXPECT_EQ(redis_.Get(user_), "token-1");
    // The configured 90 minutes become the key's expiry: the remainder must lie above 5340000 ms
    // and at or below 5400000 ms.
    EXPECT_GT(redis_.Pttl(user_), 89 * 60 * 1000);
    EXPECT_LE(redis_.Pttl(user_), 90 * 60 * 1000);
    auto got = svc.GetRedisJWT(user_);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, "token-1");

    // A second write replaces the first, so a user has one current token.
    ASSERT_TRUE(svc.SetRedisJWT("token-2", user_).ok());
    EXPECT_EQ(*svc.GetRedisJWT(user_), "token-2");
}

TEST_F(RedisRecord, AnUnparsableLifetimeFailsWithoutTouchingRedis) {
    redis_.Set(user_, "before");
    global::UpdateConfig([](config::Server& s) { s.jwt.expires_time = "soon"; });
    auto r = testsupport::SystemServices().jwt_service.SetRedisJWT("after", user_);
    ASSERT_FALSE(r.ok());
    // The error quotes the text that could not be parsed, so the faulty setting can be found from
    // the message.
    EXPECT_NE(r.error().message.find("soon"), std::string::npos) << r.error().message;
    // The lifetime has to be parsed before the write; otherwise "after" would already have
    // replaced this value.
    EXPECT_EQ(redis_.Get(user_), "before");
    EXPECT_EQ(redis_.Pttl(user_), -1) << "no expiry was set either";
}

TEST_F(RedisRecord, NoOrUnreachableRedisIsUnavailableNotAbsent) {
    // First case: no client is configured at all, and both reading and writing must report that as
    // an error instead of using the null pointer.
    global::SetRedisClient(nullptr);
    EXPECT_EQ(testsupport::SystemServices().jwt_service.GetRedisJWT(user_).error().kind, utils::ErrorKind::kUnavailable);
    EXPECT_EQ(testsupport::SystemServices().jwt_service.SetRedisJWT("t", user_).error().kind, utils::ErrorKind::kUnavailable);

    redis::Options o;
    // Second case: a client exists, but it points at a free local port where no server is expected
    // to answer. The timeout limits the connection attempt to two seconds.
    o.addr = "127.0.0.1:" + std::to_string(testsupport::FreePort());
    o.connect_timeout = std::chrono::milliseconds(2000);
    global::SetRedisClient(std::make_shared<redis::Client>(o));
    auto r = testsupport::SystemServices().jwt_service.GetRedisJWT(user_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, utils::ErrorKind::kUnavailable) << r.error().message;
    // An outage must not look like a missing record, or a caller could conclude that the user has
    // no current token.
    EXPECT_FALSE(r.not_found());
}

}  // namespace
