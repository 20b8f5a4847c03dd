/*
 * Runs the AWS credential chain and region lookup against a made-up home directory and
 * environment, and checks which source wins. The chain table writes both shared files, sets its
 * row's variables, then asks a fresh chain for keys; rows without an expected key ID check the
 * error text instead. Later tests cover explicit file paths, region precedence and the chain's
 * caching. Each test creates an AwsEnvGuard before it sets variables or writes files, because the
 * guard clears the environment and owns the home directory.
 */
#include "platform/aws/credentials.h"

#include <gtest/gtest.h>

#include "env_guard.h"
#include "platform/aws/error.h"

namespace {

// Spacing around "=" differs between sections on purpose, so the parser has to accept both forms.
// [split] and [halfsecret] each hold half a key pair; only split finds its other half in the
// config file.
constexpr const char* kCredentialsFile = R"([default]
aws_access_key_id = AKIDFILEDEFAULT
aws_secret_access_key = file-default-secret

# a comment
[other]
aws_access_key_id=AKIDFILEOTHER
aws_secret_access_key=file-other-secret
aws_session_token = file-other-token

[split]
aws_access_key_id = AKIDSPLITCRED

[halfsecret]
aws_secret_access_key = only-the-secret-value
)";

// Sections other than default carry the "profile " prefix here, unlike in the credentials file.
// The indented line under s3 is a nested setting, and the keys that follow it must still belong to
// profile other.
constexpr const char* kConfigFile = R"([default]
region = eu-west-1

[profile other]
region = cn-northwest-1
s3 =
    max_concurrent_requests = 10
aws_access_key_id = AKIDCONFIGOTHER
aws_secret_access_key = config-other-secret

[profile split]
aws_secret_access_key = split-secret-from-config

[profile onlyconfig]
aws_access_key_id = AKIDCONFIGONLY
aws_secret_access_key = config-only-secret

[profile assumer]
role_arn = arn:aws:iam::123456789012:role/x
source_profile = default
)";

// One row of the chain table. For a failing row expected_source is a piece of the error message
// rather than a source name, and expected_token is not read.
struct ChainCase {
    const char* name;
    std::map<std::string, std::string> env;
    bool write_files;
    const char* expected_key_id;  // nullptr: expect CredentialsError
    const char* expected_source;
    const char* expected_token;
};

class CredentialChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(CredentialChain, PicksTheFirstSourceWithKeys) {
    const ChainCase& c = GetParam();
    AwsEnvGuard guard;
    if (c.write_files) {
        guard.home().Write(".aws/credentials", kCredentialsFile);
        guard.home().Write(".aws/config", kConfigFile);
    }
    // The guard has already cleared these names, so the lookup sees the row's values and nothing
    // from the developer's shell.
    for (const auto& [k, v] : c.env) setenv(k.c_str(), v.c_str(), 1);

    aws::DefaultCredentialsChain chain;
    if (!c.expected_key_id) {
        try {
            chain.Get();
            FAIL() << "expected a CredentialsError";
        } catch (const aws::CredentialsError& e) {
            // Secrets of the files must never show in the error.
            std::string text = e.what();
            // The hyphen matters: a message may name aws_secret_access_key, but a leaked value
            // such as split-secret-from-config would match.
            EXPECT_EQ(text.find("secret-"), std::string::npos) << text;
            EXPECT_EQ(text.find("only-the-secret-value"), std::string::npos) << text;
            if (c.expected_source) {
                EXPECT_NE(text.find(c.expected_source), std::string::npos) << text;
            }
        }
        // The comparisons below need non-null expected strings, so failing rows stop here.
        return;
    }
    aws::Credentials got = chain.Get();
    EXPECT_EQ(got.access_key_id, c.expected_key_id);
    EXPECT_EQ(got.source, c.expected_source);
    EXPECT_EQ(got.session_token, c.expected_token);
    EXPECT_FALSE(got.secret_access_key.empty());
    // Keys from the environment or from files are static and carry no expiry.
    EXPECT_FALSE(got.expiration.has_value());
}

// In the split row the ID comes from the credentials file and the secret from the config file. In
// the last row ~/elsewhere/creds is never written, so profile other gets its keys from the config
// file: AKIDCONFIGOTHER, with no token, because that section has none.
INSTANTIATE_TEST_SUITE_P(
    Cases, CredentialChain,
    ::testing::Values(
        ChainCase{"EnvironmentWinsOverFiles",
                  {{"AWS_ACCESS_KEY_ID", "AKIDENV"},
                   {"AWS_SECRET_ACCESS_KEY", "env-secret"},
                   {"AWS_SESSION_TOKEN", "env-token"},
                   {"AWS_PROFILE", "other"}},
                  true,
                  "AKIDENV",
                  "environment",
                  "env-token"},
        ChainCase{"HalfAnEnvironmentFallsThrough",
                  {{"AWS_ACCESS_KEY_ID", "AKIDENV"}},
                  true,
                  "AKIDFILEDEFAULT",
                  "profile default",
                  ""},
        ChainCase{"DefaultProfile", {}, true, "AKIDFILEDEFAULT", "profile default", ""},
        ChainCase{"NamedProfileCredentialsFileWinsOverConfig",
                  {{"AWS_PROFILE", "other"}},
                  true,
                  "AKIDFILEOTHER",
                  "profile other",
                  "file-other-token"},
        ChainCase{"LegacyDefaultProfileVariable",
                  {{"AWS_DEFAULT_PROFILE", "onlyconfig"}},
                  true,
                  "AKIDCONFIGONLY",
                  "profile onlyconfig",
                  ""},
        ChainCase{"KeysSplitOverBothFiles", {{"AWS_PROFILE", "split"}}, true, "AKIDSPLITCRED", "profile split", ""},
        ChainCase{"NamedProfileMissing", {{"AWS_PROFILE", "nosuch"}}, true, nullptr, "\"nosuch\"", nullptr},
        ChainCase{"SecretWithoutKeyId", {{"AWS_PROFILE", "halfsecret"}}, true, nullptr, "only one of", nullptr},
        ChainCase{"UnsupportedRoleProfile", {{"AWS_PROFILE", "assumer"}}, true, nullptr, "role_arn", nullptr},
        ChainCase{"NothingAnywhere", {}, false, nullptr, "no AWS credentials", nullptr},
        ChainCase{"ExplicitCredentialsPathReplacesTheDefault",
                  {{"AWS_SHARED_CREDENTIALS_FILE", "~/elsewhere/creds"}, {"AWS_PROFILE", "other"}},
                  true,
                  "AKIDCONFIGOTHER",
                  "profile other",
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CredentialFiles, ExplicitPathsAreRead) {
    AwsEnvGuard guard;
    guard.home().Write("elsewhere/creds", "[default]\naws_access_key_id=AKIDELSEWHERE\naws_secret_access_key=x\n");
    guard.home().Write("elsewhere/conf", "[profile p]\nregion=ap-south-1\n");
    // One path is absolute and the other starts with "~", which must expand to the guard's HOME.
    setenv("AWS_SHARED_CREDENTIALS_FILE", (guard.home().path() / "elsewhere/creds").c_str(), 1);
    setenv("AWS_CONFIG_FILE", "~/elsewhere/conf", 1);
    auto c = aws::CredentialsFromSharedFiles();
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->access_key_id, "AKIDELSEWHERE");
    // Set only after the key lookup, because the keys are in [default] while profile p has just a
    // region.
    setenv("AWS_PROFILE", "p", 1);
    EXPECT_EQ(aws::RegionFromEnvironment(), "ap-south-1");
}

// Each step adds a stronger source and leaves the weaker ones in place: config default, selected
// profile, AWS_DEFAULT_REGION, then AWS_REGION.
TEST(Region, EnvironmentBeforeConfigFile) {
    AwsEnvGuard guard;
    guard.home().Write(".aws/config", kConfigFile);
    EXPECT_EQ(aws::RegionFromEnvironment(), "eu-west-1");
    setenv("AWS_PROFILE", "other", 1);
    EXPECT_EQ(aws::RegionFromEnvironment(), "cn-northwest-1");
    setenv("AWS_DEFAULT_REGION", "us-west-2", 1);
    EXPECT_EQ(aws::RegionFromEnvironment(), "us-west-2");
    setenv("AWS_REGION", "ap-northeast-1", 1);
    EXPECT_EQ(aws::RegionFromEnvironment(), "ap-northeast-1");
}

// An unknown region is reported as an empty string, not as an exception.
TEST(Region, NoneAnywhereIsEmpty) {
    AwsEnvGuard guard;
    EXPECT_EQ(aws::RegionFromEnvironment(), "");
}

TEST(CredentialChainCache, StaticCredentialsAreResolvedOnce) {
    AwsEnvGuard guard;
    setenv("AWS_ACCESS_KEY_ID", "AKIDFIRST", 1);
    setenv("AWS_SECRET_ACCESS_KEY", "s", 1);
    aws::DefaultCredentialsChain chain;
    EXPECT_EQ(chain.Get().access_key_id, "AKIDFIRST");
    // The same chain must keep its first answer, while a new chain reads the environment again and
    // sees AKIDSECOND.
    setenv("AWS_ACCESS_KEY_ID", "AKIDSECOND", 1);
    EXPECT_EQ(chain.Get().access_key_id, "AKIDFIRST");
    EXPECT_EQ(aws::DefaultCredentialsChain().Get().access_key_id, "AKIDSECOND");
}

}  // namespace
