// The configuration over HTTP keeps its secrets: answered masked, a masked value sent back keeps the file's, only
// root roles reach the three routes (whatever the policy grants), and what only the file may change is refused.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "integration/console_access/console_fixture.h"
#include "model/system/sys_operation_record.h"
#include "platform/sql/migrator.h"

namespace {

using namespace consoletest;
using json = nlohmann::json;

// Planted secrets: configuration key -> value. The signing key is the test configuration's.
const std::vector<std::pair<std::string, std::string>> kSecrets = {
    {"mysql.password", "mysql-pw-1"},           {"redis.password", "redis-pw-2"},
    {"email.secret", "smtp-secret-3"},          {"qiniu.access-key", "qiniu-ak-4"},
    {"qiniu.secret-key", "qiniu-sk-5"},         {"aliyun-oss.access-key-secret", "oss-sk-6"},
    {"tencent-cos.secret-key", "cos-sk-7"},     {"aws-s3.secret-key", "s3-sk-8"},
    {"aliyun-email.secret-key", "dm-sk-9"},     {"saas.service-key", "service-key-10"},
    {"mgr-server.admin-password", "mgr-pw-11"}, {"system.reset-password", "reset-pw-12"},
};
// Kept apart from kSecrets because it lives inside a list element, which the dotted keys used
// there cannot address.
constexpr const char* kDbListPassword = "dblist-pw-13";

// Whether a key names a secret, by the words a secret's key holds (written here apart from the server's list).
bool LooksSecret(std::string key) {
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char may hold.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* word : {"password", "passwd", "secret", "signing-key", "service-key", "access-key"})
        if (key.find(word) != std::string::npos) return true;
    return false;
}

// Every member of `v` whose key looks secret, with its path.
void SecretMembers(const json& v, const std::string& path, std::vector<std::pair<std::string, json>>& out) {
    // Walks objects and arrays to the bottom, building paths such as "config.db-list[0].password"
    // so that a failure names the exact member. Scalars end the recursion.
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            // A member with a secret name is recorded and still descended into, so a secret nested
            // below another one is listed too.
            if (LooksSecret(it.key())) out.push_back({path + "." + it.key(), it.value()});
            SecretMembers(it.value(), path + "." + it.key(), out);
        }
    } else if (v.is_array()) {
        for (std::size_t i = 0; i < v.size(); ++i) SecretMembers(v[i], path + "[" + std::to_string(i) + "]", out);
    }
}

// The text at a dotted key of a YAML document; "" when absent.
std::string At(const YAML::Node& root, const std::string& dotted) {
    // YAML nodes are handles to shared data, so the walk works on a clone and leaves the caller's
    // document alone.
    YAML::Node node = YAML::Clone(root);
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = dotted.find('.', start);
        // For "jwt.signing-key" the first round takes "jwt" (dot at 3) and moves start to 4. The
        // second finds no further dot, takes the rest and returns its text.
        YAML::Node next = node[dotted.substr(start, dot == std::string::npos ? std::string::npos : dot - start)];
        if (!next) return {};
        // reset points the handle at the child. A plain assignment would instead write the child
        // into the node that the handle refers to.
        node.reset(next);
        // The key must end at a scalar; as<std::string> throws for a map or a list.
        if (dot == std::string::npos) return node.as<std::string>();
        start = dot + 1;
    }
}

// One server process, database and configuration file serve all tests of the suite. Tests change
// the file, so each takes its own reading of it first and compares with that, not with the text
// written at the start. Post talks to the server, File reads what it left on disk.
class SystemConfig : public testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = new ScratchDb(Kind::Postgres);
        Overrides extra;
        for (const auto& [key, value] : kSecrets) extra.push_back({key, srvtest::Q(value)});
        extra.push_back(
            {"db-list", std::string("[{disable: true, type: mysql, alias-name: spare, path: 127.0.0.1, port: '1', "
                                    "db-name: spare, username: spare, password: ") +
                            kDbListPassword + "}]"});
        // 6 lies inside the accepted 4 to 8, so a configuration read and sent back is refused only
        // for the value a test changes.
        extra.push_back({"captcha", "{key-long: 6, img-width: 240, img-height: 80}"});
        dir_ = new ServerDir(Primary(*db_, extra));
        // The audit table is made before the server starts, so it is there for the first audited
        // call.
        auto handle = db_->Open();
        sql::AutoMigrate<model::system::SysOperationRecord>(*handle);
        handle->Close();
        // Role 9528 gets the same three grants as 888. Its refusal later can therefore not come
        // from a missing policy rule, only from the root check.
        std::vector<RoleRule> rules;
        for (const char* role : {"888", "9528"})
            for (const char* path : {"/system/getSystemConfig", "/system/setSystemConfig", "/system/reloadSystem"})
                rules.push_back({role, path, "POST"});
        // The static pointer takes ownership here and TearDownTestSuite deletes it. It stays null
        // when the server does not come up.
        child_ = StartWithRules(*dir_, *db_, rules).release();
    }
    static void TearDownTestSuite() {
        // The server goes first, as it uses the directory and the database deleted after it.
        delete child_;
        delete dir_;
        delete db_;
        child_ = nullptr;
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test uses a null child_.
    void SetUp() override { ASSERT_NE(child_, nullptr); }

    static std::string File() { return srvtest::ReadText(dir_->path() / "config.yaml"); }
    static Reply Post(const std::string& path, const json& body = json::object(), std::uint64_t role = 888) {
        // Only the role varies; the id stays 5, a user seeded with both 888 and 9528, so a token
        // of either role gets past the token check.
        return Call(*dir_, "POST", path, Token({.role = role}), body.dump());
    }
    static json Config() {
        Reply r = Post("/system/getSystemConfig");
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns one.
        EXPECT_EQ(r.body["code"], 0) << r.http.body;
        return r.body["data"]["config"];
    }

    static ScratchDb* db_;
    static ServerDir* dir_;
    static testsupport::Child* child_;
};
ScratchDb* SystemConfig::db_ = nullptr;
ServerDir* SystemConfig::dir_ = nullptr;
testsupport::Child* SystemConfig::child_ = nullptr;

TEST_F(SystemConfig, EverySecretIsAnsweredMasked) {
    Reply r = Post("/system/getSystemConfig");
    ASSERT_EQ(r.body["code"], 0) << r.http.body;
    std::vector<std::pair<std::string, json>> secrets;
    SecretMembers(r.body["data"]["config"], "config", secrets);
    // At least 12 + 3 = 15 members must be found. Without this bound, an answer with no secret
    // members would pass the loop below without checking a thing.
    EXPECT_GE(secrets.size(), kSecrets.size() + 3) << "the signing key, the db-list and pgsql passwords as well";
    for (const auto& [path, value] : secrets) EXPECT_EQ(value, "******") << path;
    // The search covers the whole answer, so a secret is also found under a key that LooksSecret
    // does not recognise.
    for (const auto& [key, value] : kSecrets) EXPECT_EQ(r.http.body.find(value), std::string::npos) << key;
    EXPECT_EQ(r.http.body.find(kKey), std::string::npos);
    EXPECT_EQ(r.http.body.find(kDbListPassword), std::string::npos);
    EXPECT_EQ(r.body["data"]["config"]["jwt"]["issuer"], "test-issuer") << "other values are answered as they are";
}

// Sends back the answer as a page would, masks included, with only the issuer changed. The new
// issuer proves that the file was rewritten, and the rest shows that each mask was resolved to the
// value the file already had.
TEST_F(SystemConfig, AMaskedAnswerSentBackKeepsTheFilesSecrets) {
    const std::string before = File();
    json config = Config();
    config["jwt"]["issuer"] = "issuer-after-round-trip";
    Reply set = Post("/system/setSystemConfig", {{"config", config}});
    ASSERT_EQ(set.body["code"], 0) << set.http.body;
    const std::string file = File();
    EXPECT_NE(file.find("issuer-after-round-trip"), std::string::npos);
    EXPECT_EQ(file.find("******"), std::string::npos) << file;
    const YAML::Node written = YAML::Load(file);
    // The planted values all differ, so a secret put back under the wrong key would show here.
    for (const auto& [key, value] : kSecrets) EXPECT_EQ(At(written, key), value) << key;
    EXPECT_EQ(At(written, "jwt.signing-key"), kKey);
    EXPECT_EQ(written["db-list"][0]["password"].as<std::string>(), kDbListPassword);
    // This password comes from the scratch database and is not a constant of the test, so it is
    // compared with the earlier file. The next check is needed because At gives "" for an absent
    // key, and two absent values would be equal.
    EXPECT_EQ(At(written, "pgsql.password"), At(YAML::Load(before), "pgsql.password"));
    EXPECT_FALSE(At(written, "pgsql.password").empty()) << "the primary database's own password";

    // A new value for a secret is taken as sent.
    config["email"]["secret"] = "smtp-secret-new";
    // Only the email secret differs from the mask in this call; the others still go out as
    // "******".
    ASSERT_EQ(Post("/system/setSystemConfig", {{"config", config}}).body["code"], 0);
    EXPECT_NE(File().find("smtp-secret-new"), std::string::npos);
}

TEST_F(SystemConfig, ARoleThatIsNotRootIsRefusedThoughThePolicyGrantsTheRoutes) {
    const std::string before = File();
    // A permitted kind of change, so the role alone can be the reason for the refusal.
    json changed = {{"jwt", {{"issuer", "issuer-from-9528"}}}};
    const std::pair<const char*, json> calls[] = {
        {"/system/getSystemConfig", json::object()},
        {"/system/setSystemConfig", {{"config", changed}}},
        {"/system/reloadSystem", json::object()},
    };
    for (const auto& [path, body] : calls) {
        SCOPED_TRACE(path);
        Reply r = Post(path, body, 9528);
        EXPECT_EQ(r.body["code"], 7) << r.http.body;
        EXPECT_EQ(r.body["msg"], "只有根角色可以读取或修改系统配置");
        EXPECT_EQ(r.body["data"], json::object()) << "no configuration in the answer";
        EXPECT_EQ(File(), before);
    }
    // No restart was started: the server still answers as the one process it was.
    EXPECT_EQ(Post("/system/getSystemConfig").body["code"], 0);
    // A server prints this line when it starts, and a successor would print it to the same output,
    // so a count of 1 means that no reload took place.
    EXPECT_EQ(srvtest::Count(child_->Stdout(), "address->:" + std::to_string(dir_->port())), 1);
}

TEST_F(SystemConfig, WhatOnlyTheFileMayChangeIsRefusedAndNothingWritten) {
    struct Case {
        const char* name;
        const char* section;
        const char* key;
        json value;
        std::string msg;
    };
    // Each case changes one value that the page may not set. The lengths 0 and 9 fall on either
    // side of the range 4 to 8, and the empty signing key must be refused like any other change,
    // not taken as "keep the old one".
    const Case cases[] = {
        {"policy checks off", "system", "env", "develop", "system.env 只能在配置文件中修改"},
        {"another signing key", "jwt", "signing-key", "key-from-the-page", "jwt.signing-key 只能在配置文件中修改"},
        {"an empty signing key", "jwt", "signing-key", "", "jwt.signing-key 只能在配置文件中修改"},
        {"a captcha nobody can answer", "captcha", "key-long", 0, "captcha.key-long 必须在 4 到 8 之间"},
        {"a captcha too long", "captcha", "key-long", 9, "captcha.key-long 必须在 4 到 8 之间"},
        // The console folder is served to anyone: the page must not point it at the host's files.
        {"the console served from /", "system", "console-dir", "/", "system.console-dir 只能在配置文件中修改"},
        {"the console moved", "system", "console-path", "/files/", "system.console-path 只能在配置文件中修改"},
    };
    // Taken once for all cases: as each is refused, neither the configuration nor the file may
    // move during the loop.
    const json config = Config();
    const std::string before = File();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so the previous case's bad value does not cause this
        // refusal.
        json sent = config;
        sent[c.section][c.key] = c.value;
        // A change that would be accepted alone rides along, which shows that a refusal drops the
        // whole request and not just the offending value.
        sent["jwt"]["issuer"] = "issuer-that-must-not-land";
        Reply r = Post("/system/setSystemConfig", {{"config", sent}});
        EXPECT_EQ(r.body["code"], 7) << r.http.body;
        EXPECT_EQ(r.body["msg"], c.msg);
        EXPECT_EQ(File(), before);
    }
    // Within the bounds the captcha length is the page's to set.
    json sent = config;
    // The lower bound itself is accepted.
    sent["captcha"]["key-long"] = 4;
    Reply r = Post("/system/setSystemConfig", {{"config", sent}});
    EXPECT_EQ(r.body["code"], 0) << r.http.body;
    EXPECT_NE(File().find("key-long: 4"), std::string::npos);
}

}  // namespace
