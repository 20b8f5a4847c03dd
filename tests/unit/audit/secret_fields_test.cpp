/*
 * Checks how secrets are hidden in JSON and restored when a hidden document comes back.
 * IsSecretKey judges a key by its name alone; the masking functions put "******" in place of the
 * value under such a key, MaskSecrets on text and MaskSecretValues on a parsed document.
 * KeepMaskedSecrets goes the other way and merges an incoming document with the stored one, so
 * that the mask is never saved as a secret.
 */
#include "utils/secret_fields.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace {

// Case, "-" and "_" make no difference, and most names also match inside a longer key, as in
// "newPassword" or "access-key-id". The exception is "pgdsn", which must be the whole key:
// "pgdsnHost" is no secret. Fragments such as "pass" or "key" alone do not count.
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
        // MaskSecrets rewrites its argument in place, so it gets a copy and the case's input stays
        // available for the comparison.
        std::string text = c.in;
        bool masked = utils::MaskSecrets(text);
        EXPECT_EQ(text, c.out) << c.in;
        // The return value tells whether something was masked. The expectation is derived from the
        // texts, so a new case must differ in `out` exactly when masking is expected.
        EXPECT_EQ(masked, c.in != c.out) << c.in;
    }
}

}  // namespace

namespace {

// A masked document sent back: the mask never becomes a value. Secrets keep the stored value (objects by key,
// lists by position), a mask without a stored counterpart is dropped, anything else is taken as sent.
TEST(SecretFields, MaskedValuesSentBackKeepTheStoredOnes) {
    struct Case {
        const char* name;
        const char* incoming;
        const char* stored;
        const char* out;
    } cases[] = {
        {"mask keeps the stored secret", R"({"jwt":{"signing-key":"******","issuer":"new"}})",
         R"({"jwt":{"signing-key":"k1","issuer":"old"}})", R"({"jwt":{"issuer":"new","signing-key":"k1"}})"},
        {"a new secret is taken", R"({"email":{"secret":"s2"}})", R"({"email":{"secret":"s1"}})",
         R"({"email":{"secret":"s2"}})"},
        {"lists by position", R"({"db-list":[{"password":"******"},{"password":"******"}]})",
         R"({"db-list":[{"password":"p0"},{"password":"p1"}]})",
         R"({"db-list":[{"password":"p0"},{"password":"p1"}]})"},
        {"no stored counterpart: dropped", R"({"db-list":[{"alias-name":"x","password":"******"}]})",
         R"({"db-list":[]})", R"({"db-list":[{"alias-name":"x"}]})"},
        {"the mask under a key that is no secret stays", R"({"jwt":{"issuer":"******"}})",
         R"({"jwt":{"issuer":"old"}})", R"({"jwt":{"issuer":"******"}})"},
    };
    for (const auto& c : cases) {
        nlohmann::json incoming = nlohmann::json::parse(c.incoming);
        // The first document is changed in place; the stored one is only read.
        utils::KeepMaskedSecrets(incoming, nlohmann::json::parse(c.stored));
        // Compared as parsed values, so the order of keys in the expected text does not matter.
        EXPECT_EQ(incoming, nlohmann::json::parse(c.out)) << c.name;
    }
}

TEST(SecretFields, ValuesAreMaskedAtAnyDepth) {
    // An ordered document keeps its keys as parsed, which lets the dump be compared as text and
    // shows that masking moves nothing.
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(
        R"({"mysql":{"password":"p","path":"h"},"db-list":[{"password":"q"}],"qiniu":{"access-key":"a"}})");
    utils::MaskSecretValues(doc);
    EXPECT_EQ(
        doc.dump(),
        R"({"mysql":{"password":"******","path":"h"},"db-list":[{"password":"******"}],"qiniu":{"access-key":"******"}})");
}

}  // namespace
