// Registrations at the same moment, guessing codes, tenants reaching each other's databases, and the landing as a
// browser sees it: against the real server, cluster and peers.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "service/customer/signup_service.h"
#include "signup_env.h"

namespace {

using nlohmann::json;
using signup::Env;
using signup::Options;

void StoreCustomer(Env& env, const std::string& tag) {
    env.tools().Exec(
        "INSERT INTO varnok_user_token (created_at, updated_at, customer_aws_account_id, "
        "customer_identifier, product_code) VALUES (NOW(), NOW(), '1', '" +
        tag + "', 'p')");
}
void StoreCode(Env& env, const std::string& email, const std::string& code) {
    env.tools().Exec("INSERT INTO varnok_email (created_at, updated_at, email, code) VALUES (NOW(), NOW(), '" + email +
                     "', '" + code + "')");
}
json MainBody(const std::string& tag, const std::string& user, const std::string& email, const std::string& code) {
    return {{"username", user}, {"password", "pw-" + user}, {"user_tag", tag}, {"main_user", "1"},
            {"pid", "0"},       {"email", email},           {"code", code}};
}

// ---- two registrations at once ----------------------------------------------------------------------------------

struct RaceCase {
    const char* name;
    // The two registrations; the setup stores what each needs.
    std::function<std::vector<json>(Env&)> bodies;
    // After: what exactly one success leaves.
    std::function<void(Env&)> after;
};

const RaceCase kRaces[] = {
    {"OneSubscriptionTwoMainAccounts",
     [](Env& e) {
         const std::string tag = e.prefix() + "c";
         StoreCustomer(e, tag);
         StoreCode(e, e.prefix() + "a@race.test", "111111");
         StoreCode(e, e.prefix() + "b@race.test", "222222");
         return std::vector<json>{MainBody(tag, "first", e.prefix() + "a@race.test", "111111"),
                                  MainBody(tag, "second", e.prefix() + "b@race.test", "222222")};
     },
     [](Env& e) {
         EXPECT_EQ(e.tools().Query("SELECT id FROM varnok_user WHERE user_tag = '" + e.prefix() + "c'").size(), 1u);
         EXPECT_EQ(e.pg().One("SELECT count(*) FROM pg_database WHERE left(datname, length($1)) = $1", {e.prefix()}),
                   "1");
     }},
    {"TwoCustomersOneUserName",
     [](Env& e) {
         StoreCustomer(e, e.prefix() + "x");
         StoreCustomer(e, e.prefix() + "y");
         StoreCode(e, e.prefix() + "x@race.test", "333333");
         StoreCode(e, e.prefix() + "y@race.test", "444444");
         return std::vector<json>{MainBody(e.prefix() + "x", "henry", e.prefix() + "x@race.test", "333333"),
                                  MainBody(e.prefix() + "y", "henry", e.prefix() + "y@race.test", "444444")};
     },
     [](Env& e) {
         EXPECT_EQ(e.tools().Query("SELECT id FROM varnok_user WHERE name = 'henry'").size(), 1u);
         EXPECT_EQ(e.pg().One("SELECT count(*) FROM pg_roles WHERE left(rolname, length($1)) = $1", {e.prefix()}), "1");
     }},
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.name; }

class Race : public ::testing::TestWithParam<RaceCase> {};

TEST_P(Race, ExactlyOneOfTwoSimultaneousRegistrationsSucceeds) {
    Env env;
    env.InsertPrivilegeTemplate();
    const std::vector<json> bodies = GetParam().bodies(env);
    std::vector<signup::Answer> answers(bodies.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < bodies.size(); ++i)
        threads.emplace_back([&, i] { answers[i] = env.PostJson("/base/register-pg-user", bodies[i]); });
    for (auto& t : threads) t.join();
    int done = 0;
    for (const auto& a : answers) {
        ASSERT_TRUE(a.json.is_object()) << a.body << env.ServerOutput();
        if (a.json["code"] == 200) {
            ++done;
        } else {
            EXPECT_EQ(a.json["code"], 7) << a.body;
        }
    }
    EXPECT_EQ(done, 1) << answers[0].body << answers[1].body << env.ServerOutput();
    GetParam().after(env);
}

INSTANTIATE_TEST_SUITE_P(SignUp, Race, ::testing::ValuesIn(kRaces),
                         [](const ::testing::TestParamInfo<RaceCase>& info) { return std::string(info.param.name); });

// ---- guessing a code ----------------------------------------------------------------------------------------------

struct GuessCase {
    const char* name;
    int wrong;  // wrong codes sent first
    int code;   // the answer to the right code afterwards
    std::string msg;
};

const GuessCase kGuesses[] = {
    {"FourWrongThenRight", 4, 200, "成功"},
    {"FiveWrongKillTheCode", 5, 7, "验证码错误次数过多，请重新获取"},
    {"ThirtyWrongKillTheCode", 30, 7, "验证码错误次数过多，请重新获取"},
};

void PrintTo(const GuessCase& c, std::ostream* os) { *os << c.name; }

class Guess : public ::testing::TestWithParam<GuessCase> {};

TEST_P(Guess, WrongCodesCountAndTheFifthEndsTheCode) {
    Env env;
    env.InsertPrivilegeTemplate();
    const std::string tag = env.prefix() + "c", email = env.prefix() + "@guess.test";
    StoreCustomer(env, tag);
    StoreCode(env, email, "135790");
    for (int i = 0; i < GetParam().wrong; ++i) {
        const std::string wrong = std::to_string(100000 + i);
        EXPECT_EQ(env.PostJson("/base/register-pg-user", MainBody(tag, "u", email, wrong)).json["code"], 7);
    }
    const signup::Answer a = env.PostJson("/base/register-pg-user", MainBody(tag, "u", email, "135790"));
    EXPECT_EQ(a.json["code"], GetParam().code) << a.body << env.ServerOutput();
    EXPECT_EQ(a.json["msg"], GetParam().msg) << a.body;
    EXPECT_EQ(env.tools().Query("SELECT id FROM varnok_user").size(), GetParam().code == 200 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(SignUp, Guess, ::testing::ValuesIn(kGuesses),
                         [](const ::testing::TestParamInfo<GuessCase>& info) { return std::string(info.param.name); });

// ---- tenants and their databases ---------------------------------------------------------------------------------

TEST(SignUpIsolation, OnlyTheOwnerAndItsSubAccountsReachATenantDatabase) {
    Options options;
    options.marketplace = false;
    Env env(options);
    env.InsertPrivilegeTemplate();
    const std::string a = env.prefix() + "ta", b = env.prefix() + "tb";
    for (const auto& [tag, user] : {std::pair{a, "alice"}, std::pair{b, "bob"}})
        ASSERT_EQ(env.PostJson("/base/register-pg-user", MainBody(tag, user, "", "")).json["code"], 200)
            << env.ServerOutput();
    const std::string alice_id = *env.tools().Query("SELECT id FROM varnok_user WHERE name = 'alice'")[0][0];
    ASSERT_EQ(env.PostJson("/base/register-pg-user",
                           {{"username", "carol"},
                            {"password", "pw-carol"},
                            {"user_tag", a},
                            {"main_user", "0"},
                            {"pid", alice_id}},
                           {"x-service-key: " + env.options().service_key})
                  .json["code"],
              200)
        << env.ServerOutput();

    const std::string alice_db = a + "_alice";
    auto dsn = [&](const std::string& name) {
        return *env.tools().Query("SELECT pg_dsn FROM varnok_user WHERE name = '" + name + "'")[0][0];
    };
    // PUBLIC holds nothing on the new database: no ACL entry for it ("=...").
    const std::string acl = env.pg().One("SELECT datacl::text FROM pg_database WHERE datname = $1", {alice_db});
    EXPECT_EQ(acl.find("{="), std::string::npos) << acl;
    EXPECT_EQ(acl.find(",="), std::string::npos) << acl;
    struct Who {
        std::string role;
        bool connect, temp;
    };
    for (const Who& w : {Who{a + "_alice", true, true}, Who{a + "_carol", true, false}, Who{b + "_bob", false, false},
                         Who{"saas_vip1", false, false}}) {
        EXPECT_EQ(env.pg().One("SELECT has_database_privilege($1, $2, 'CONNECT')::text", {w.role, alice_db}),
                  w.connect ? "true" : "false")
            << w.role;
        EXPECT_EQ(env.pg().One("SELECT has_database_privilege($1, $2, 'TEMPORARY')::text", {w.role, alice_db}),
                  w.temp ? "true" : "false")
            << w.role;
    }
    // Bob's own connection string, pointed at Alice's database, is refused by the server.
    std::string bob_at_alice = std::regex_replace(dsn("bob"), std::regex("/[^/?]+\\?"), "/" + alice_db + "?");
    try {
        signup::Pg intruder(bob_at_alice);
        ADD_FAILURE() << "bob connected to " << alice_db;
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("permission denied"), std::string::npos) << e.what();
    }
    signup::Pg carol(dsn("carol"));
    EXPECT_EQ(carol.One("SELECT current_user || '@' || current_database()"), a + "_carol@" + alice_db);
    signup::Pg alice(dsn("alice"));
    alice.Exec("CREATE TEMP TABLE t (id int)");
}

// ---- the landing in a browser ---------------------------------------------------------------------------------------

testsupport::HttpAnswer Send(const Env& env, const std::string& method, const std::string& path,
                             const std::vector<std::string>& headers, const std::string& body = {}) {
    testsupport::HttpRequest r;
    r.method = method;
    r.url = env.Url(path);
    r.headers = headers;
    r.body = body;
    return testsupport::Http(r);
}

const std::vector<std::string> kBrowser = {"Accept: text/html,application/xhtml+xml,*/*;q=0.8",
                                           "Content-Type: application/x-www-form-urlencoded"};

TEST(SignUpLanding, BrowsersGetPagesAndARedirectAfterTheTokenPost) {
    Env env;
    const std::string token = env.prefix() + "tok";

    // A token the marketplace refuses: a page for the browser, the JSON envelope for anyone else.
    env.aws().Post("/__script", {{"target", "AWSMPMeteringService.ResolveCustomer"},
                                 {"status", 400},
                                 {"body", {{"__type", "ExpiredTokenException"}, {"message", "Token expired"}}}});
    auto failed = Send(env, "POST", "/", kBrowser, "x-amzn-marketplace-token=abc");
    EXPECT_EQ(failed.status, 400);
    EXPECT_EQ(failed.headers["content-type"], "text/html; charset=utf-8");
    EXPECT_NE(failed.body.find("We could not confirm your subscription"), std::string::npos) << failed.body;
    EXPECT_NE(failed.body.find("Token expired"), std::string::npos) << failed.body;

    // A good token: 303 to a one-time id, whose page shows the landing as often as it is reloaded.
    auto landed = Send(env, "POST", "/", kBrowser, "x-amzn-marketplace-token=" + token);
    ASSERT_EQ(landed.status, 303) << landed.body << env.ServerOutput();
    const std::string location = landed.headers["location"];
    ASSERT_TRUE(std::regex_match(location, std::regex("/\\?l=[0-9]{32}"))) << location;
    for (int i = 0; i < 2; ++i) {
        auto page = Send(env, "GET", location, {"Accept: text/html"});
        ASSERT_EQ(page.status, 200);
        EXPECT_NE(page.body.find("data-tag=\"cust-" + token + "\""), std::string::npos) << page.body;
        EXPECT_NE(page.body.find("data-port=\"" + testsupport::RequireEnv("PG_PORT") + "\""), std::string::npos);
    }
    EXPECT_EQ(env.aws().Get("/__requests").size(), 2u) << "a reload must not resolve the token again";

    auto unknown = Send(env, "GET", "/?l=12345678901234567890123456789012", {"Accept: text/html"});
    EXPECT_EQ(unknown.status, 404);
    EXPECT_NE(unknown.body.find("This page has expired"), std::string::npos) << unknown.body;

    for (const char* path : {"/favicon.svg", "/favicon.ico"}) {
        auto icon = Send(env, "GET", path, {});
        EXPECT_EQ(icon.status, 200) << path;
        EXPECT_EQ(icon.headers["content-type"], "image/svg+xml") << path;
        EXPECT_EQ(icon.body.rfind("<svg", 0), 0u) << icon.body;
    }
}

}  // namespace
