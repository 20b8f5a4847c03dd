#include "utils/secret_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SecretFields, KeysNamingSecretsWhateverTheirCaseAndSeparators) {
    struct Case {
        const char* key;
        bool secret;
    } cases[] = {
        {"password", true},      {"Password", true},       {"newPassword", true},   {"old_password", true},
        {"PASS-WORD", true},     {"passwd", true},         {"Pass_Wd", true},       {"secret", true},
        {"clientSecret", true},  {"secret-id", true},      {"signing-key", true},   {"signingKey", true},
        {"service-key", true},   {"ServiceKey", true},     {"access-key-id", true}, {"accessKeySecret", true},
        {"pgdsn", true},         {"pg-dsn", true},         {"PgDsn", true},         {"pgdsnHost", false},
        {"dsn", false},          {"passport", false},      {"pass", false},         {"key", false},
        {"signing", false},      {"username", false},      {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(utils::IsSecretKey(c.key), c.secret) << c.key;
}

TEST(SecretFields, MaskingRewritesOnlyJsonThatHoldsASecret) {
    struct Case {
        std::string in;
        std::string out;  // equal to `in` when nothing is masked
    } cases[] = {
        {R"({"a":1,"password":"x"})", R"({"a":1,"password":"******"})"},
        {R"([{"k":{"Secret":{"deep":true}}},2])", R"([{"k":{"Secret":"******"}},2])"},
        {R"({"list":[{"accessKey":123}],"keep":"<b>"})", R"({"list":[{"accessKey":"******"}],"keep":"\u003cb\u003e"})"},
        {R"({"\u0070assword":"x"})", R"({"password":"******"})"},  // an escaped key is still the key
        {R"({ "a" : 1 , "b" : "password" })", R"({ "a" : 1 , "b" : "password" })"},  // a value is not a key
        {"password=x&y=1", "password=x&y=1"},                                          // not JSON
        {R"({"password":)", R"({"password":)"},                                        // cut JSON stays
        {R"("password")", R"("password")"},                                            // not an object or array
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        bool masked = utils::MaskSecrets(text);
        EXPECT_EQ(text, c.out) << c.in;
        EXPECT_EQ(masked, c.in != c.out) << c.in;
    }
}

}  // namespace
