// The service-key guard: the key comparison, and the guard as a middleware step and inside a handler, through an
// in-process engine.
#include "middleware/service_key.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "global/global.h"
#include "model/common/response/response.h"
#include "platform/http/context.h"
#include "platform/http/engine.h"

namespace {

// The complete body of a refusal, compared byte for byte, so the member order and the empty data
// object count as well.
constexpr const char* kRefusal = R"({"code":7,"data":{},"msg":"服务密钥无效"})";

struct MatchCase {
    std::string given, expected;
    bool match;
};

TEST(ServiceKeyMatches, OnlyTheWholeNonEmptyKey) {
    // The key ends in "f", so the case that swaps the last byte for "g" has the right length and
    // differs at the very end.
    const std::string key = "s3cr3t-key-0123456789abcdef";
    const std::vector<MatchCase> cases = {
        {key, key, true},
        {"", "", false},  // an empty setting refuses even an empty header
        {"anything", "", false},
        {"", key, false},
        {key.substr(0, key.size() - 1), key, false},        // a prefix of the key
        {key + "x", key, false},                            // the key followed by more
        {key.substr(0, key.size() - 1) + "g", key, false},  // differs in the last byte only
        {"S3CR3T-KEY-0123456789ABCDEF", key, false},        // letter case counts
        {std::string("s3cr3t\0", 7), "s3cr3t", false},      // an embedded NUL does not end the comparison
        {std::string(10000, 'a'), std::string(10000, 'a'), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(middleware::ServiceKeyMatches(c.given, c.expected), c.match)
            << "given " << c.given.size() << " bytes, expected " << c.expected.size() << " bytes";
}

// Both routes run on one engine and count handler runs in `reached`, which tells a refused request
// from one that got through. The key itself sits in the process-wide configuration, not in the
// fixture.
class Guard : public ::testing::Test {
protected:
    void SetKey(const std::string& key) {
        // Installs a whole new configuration with just the key set, replacing the current one
        // instead of changing it in place.
        auto cfg = std::make_shared<config::Server>();
        cfg->saas.service_key = key;
        global::StoreConfig(cfg);
    }
    void SetUp() override {
        SetKey("the-key");
        // The guard is registered ahead of the handler, so a refusal has to end the chain before
        // `reached` is raised.
        engine.POST("/step", middleware::ServiceKeyAuth(global::Facilities()), [this](http::Context& c) {
            ++reached;
            common::response::Ok(c);
        });
        // A handler that needs the key only for some bodies checks it itself.
        engine.POST("/inline", [this](http::Context& c) {
            // When RequireServiceKey returns false it has already written the refusal, so the
            // handler must return at once without adding a response of its own. For bodies other
            // than "sub" the key is not looked at.
            if (c.Body() == "sub" && !middleware::RequireServiceKey(global::Facilities(), c)) return;
            ++reached;
            common::response::Ok(c);
        });
    }
    // The configuration outlives the fixture, so a default one is put back; otherwise "the-key"
    // would still be set for later tests in the process.
    void TearDown() override { global::StoreConfig(std::make_shared<config::Server>()); }

    http::LocalResponse Post(const std::string& path, const std::vector<std::string>& key_headers,
                             const std::string& body = "") {
        http::LocalRequest r;
        r.method = "POST";
        r.target = path;
        r.body = body;
        // Adds one header line per value, in order. An empty list sends no header at all, which is
        // a different case from one empty value.
        for (const auto& v : key_headers) r.headers.Add("x-service-key", v);
        return engine.Perform(r);
    }

    http::Engine engine;
    // Starts at 0 for each test, since GoogleTest builds a new fixture object every time.
    int reached = 0;
};

struct GuardCase {
    const char* name;
    std::string setting;
    std::vector<std::string> headers;
    bool pass;
};

TEST_F(Guard, StepPassesOnlyTheConfiguredKey) {
    const std::vector<GuardCase> cases = {
        {"no header", "the-key", {}, false},
        {"wrong key", "the-key", {"other-key"}, false},
        {"empty header", "the-key", {""}, false},
        {"right key", "the-key", {"the-key"}, true},
        {"empty setting, empty header", "", {""}, false},
        {"empty setting, no header", "", {}, false},
        {"empty setting, some header", "", {"the-key"}, false},
        {"first of repeated headers", "the-key", {"the-key", "other"}, true},
    };
    for (const auto& c : cases) {
        SetKey(c.setting);
        // The cases share one fixture, so the count of the previous case has to be cleared.
        reached = 0;
        auto res = Post("/step", c.headers);
        // A refusal is also sent with status 200; callers tell it apart by the code in the body, 7
        // against 0.
        EXPECT_EQ(res.status, 200) << c.name;
        if (c.pass) {
            EXPECT_EQ(reached, 1) << c.name;
            EXPECT_EQ(res.body, R"({"code":0,"data":{},"msg":"操作成功"})") << c.name;
        } else {
            EXPECT_EQ(reached, 0) << c.name << ": the handler must not run";
            EXPECT_EQ(res.body, kRefusal) << c.name;
            EXPECT_EQ(res.Header("Content-Type"), "application/json; charset=utf-8") << c.name;
        }
    }
}

TEST_F(Guard, HeaderNameIsCaseInsensitive) {
    // Built by hand because Post sends the header name in lower case.
    http::LocalRequest r;
    r.method = "POST";
    r.target = "/step";
    r.headers.Add("X-Service-Key", "the-key");
    EXPECT_EQ(engine.Perform(r).body, R"({"code":0,"data":{},"msg":"操作成功"})");
    EXPECT_EQ(reached, 1);
}

TEST_F(Guard, HandlerAsksOnlyWhenItNeedsTheKey) {
    EXPECT_EQ(Post("/inline", {}, "main").body, R"({"code":0,"data":{},"msg":"操作成功"})");
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(Post("/inline", {"wrong"}, "sub").body, kRefusal);
    // Still 1: the refused "sub" request returned before the count.
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(Post("/inline", {"the-key"}, "sub").body, R"({"code":0,"data":{},"msg":"操作成功"})");
    EXPECT_EQ(reached, 2);
}

// The setting is read per request: a new key takes effect without a restart.
TEST_F(Guard, FollowsTheCurrentConfiguration) {
    EXPECT_EQ(Post("/step", {"the-key"}).body, R"({"code":0,"data":{},"msg":"操作成功"})");
    // The route was registered in SetUp under the old key and is not registered again, so the
    // change must reach the existing guard.
    SetKey("rotated");
    EXPECT_EQ(Post("/step", {"the-key"}).body, kRefusal);
    EXPECT_EQ(Post("/step", {"rotated"}).body, R"({"code":0,"data":{},"msg":"操作成功"})");
}

}  // namespace
