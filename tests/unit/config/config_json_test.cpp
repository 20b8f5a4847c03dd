/*
 * Turns a server configuration into JSON and back and checks that nothing is lost, and that
 * reading JSON into a filled record changes just the keys given. Both tests start from the sample
 * YAML file, so they also depend on the YAML decoder.
 */
#include "config/json.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "config/yaml.h"

namespace {

// The shipped sample: every section with realistic values.
config::Server Sample() {
    std::ifstream in(std::string(SOURCE_DIR) + "/server/config.yaml");
    std::stringstream ss;
    ss << in.rdbuf();
    config::Server s;
    // EXPECT is used because ASSERT cannot return from a function with a result.
    EXPECT_TRUE(config::DecodeServer(YAML::Load(ss.str()), s).empty());
    return s;
}

TEST(ConfigJson, EverySectionSurvivesTheRoundTrip) {
    config::Server s = Sample();
    s.jwt.issuer = "needs \"quoting\" and ünïcode";
    s.system.addr = 18888;
    s.system.use_redis = true;
    s.mysql.password = "007";  // a text that reads like a number stays a text
    s.redis.db = 3;
    config::SpecializedDB extra;
    extra.alias_name = "extra";
    extra.disable = true;
    s.db_list.push_back(extra);

    nlohmann::ordered_json j = config::ServerToJson(s);
    EXPECT_EQ(j["system"]["addr"], 18888);
    EXPECT_EQ(j["system"]["use-redis"], true);
    EXPECT_EQ(j["mysql"]["password"], "007");
    EXPECT_EQ(j["jwt"]["issuer"], s.jwt.issuer);
    // This needs ordered_json; the plain json type sorts its keys.
    EXPECT_EQ(j.begin().key(), "jwt") << "sections in the file's order";

    config::Server back;
    // Going through text also tests the escaping of the quotes and the non-ASCII letters in the
    // issuer.
    EXPECT_TRUE(config::ServerFromJson(nlohmann::json::parse(j.dump()), back).empty());
    EXPECT_TRUE(back == s);
}

TEST(ConfigJson, PartialAndWrongInput) {
    config::Server s = Sample();
    config::Server edited = s;
    EXPECT_TRUE(config::ServerFromJson(nlohmann::json::parse(R"({"captcha":{"key-long":6}})"), edited).empty());
    EXPECT_EQ(edited.captcha.key_long, 6);
    // With the one edited field put back, comparing whole records shows that no other field moved.
    edited.captcha.key_long = s.captcha.key_long;
    EXPECT_TRUE(edited == s) << "keys not given keep their values";

    auto errors = config::ServerFromJson(nlohmann::json::parse(R"({"system":{"addr":"x","env":"develop"}})"), edited);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("system.addr"), std::string::npos) << errors[0];
    EXPECT_EQ(edited.system.addr, s.system.addr);
    EXPECT_EQ(edited.system.env, "develop");

    EXPECT_FALSE(config::ServerFromJson(nlohmann::json::array(), edited).empty());
}

}  // namespace
