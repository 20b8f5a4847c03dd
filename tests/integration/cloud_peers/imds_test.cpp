/*
 * Checks how instance role credentials are fetched, cached, refreshed and finally used for
 * signing. Each fixture test starts its own metadata peer, gives it credentials to serve or a
 * failure to answer with, and then calls either the direct fetch or the default chain. The peer's
 * log tells what really went over the wire, which is how a cached answer is told from a fetched
 * one. Tests of the chain first create a ChainEnv, because the chain reads the process environment
 * and would otherwise find the machine's own keys.
 */
#include "platform/aws/credentials.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "peers.h"
#include "platform/aws/error.h"
#include "platform/aws/metering.h"

// Instance role credentials through IMDSv2 against a metadata peer, the chain's cache and refresh, and the
// credentials at work against the signature-checking AWS peer.

namespace {

using json = nlohmann::json;
using std::chrono::system_clock;

// Writes UTC in whole seconds, so any fraction of the time point is lost. The text takes 20
// characters and a terminator, well within the buffer.
std::string IsoTime(system_clock::time_point t) {
    std::time_t tt = system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Secret and token are built from the key id, so a value from one set of credentials cannot be
// mistaken for another's: "ASIAROLE1" gives "role-secret-ASIAROLE1".
json RoleCredentials(const std::string& key_id, system_clock::time_point expires) {
    return {{"AccessKeyId", key_id},
            {"SecretAccessKey", "role-secret-" + key_id},
            {"Token", "role-token-" + key_id},
            {"Expiration", IsoTime(expires)}};
}

// Only the variables of the chain are touched, and put back afterwards; metadata goes to the peer, never to the
// link-local address.
class ChainEnv {
public:
    // Keys, profiles or file paths already set on the machine could be used before the metadata
    // service is asked, so they are cleared. HOME points to a temporary directory so that the
    // user's own AWS files are not found there.
    explicit ChainEnv(const std::string& imds_url) {
        for (const char* n : {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN", "AWS_PROFILE",
                              "AWS_DEFAULT_PROFILE", "AWS_SHARED_CREDENTIALS_FILE", "AWS_CONFIG_FILE",
                              "AWS_EC2_METADATA_DISABLED", "AWS_ACCESS_KEY", "AWS_SECRET_KEY"}) {
            env_.Unset(n);
        }
        env_.Set("HOME", home_.path().string());
        env_.Set("AWS_EC2_METADATA_SERVICE_ENDPOINT", imds_url);
    }
    void Set(const std::string& name, const std::string& value) { env_.Set(name, value); }

private:
    // Declared before env_ and so destroyed after it: HOME is put back before the directory object
    // goes away.
    testsupport::TempDir home_;
    peers::ScopedEnv env_;
};

// A peer for each test keeps the fetch counts, the served credentials and a switched-on failure
// from leaking into the next test.
class Imds : public ::testing::Test {
protected:
    void SetUp() override {
        peer_ = std::make_unique<peers::Peer>("imds-peer.js", std::vector<std::string>{"--role", "app-role"});
    }
    json Log() const { return json::parse(peer_->Control("GET", "/__requests")); }
    void Serve(const json& credentials) const { peer_->Control("POST", "/__credentials", credentials.dump()); }

    std::unique_ptr<peers::Peer> peer_;
};

TEST_F(Imds, FetchesRoleCredentialsWithASessionToken) {
    const auto expires = system_clock::now() + std::chrono::hours(6);
    Serve(RoleCredentials("ASIAROLE1", expires));
    aws::ImdsOptions options;
    // The extra slash checks that joining the paths does not double it, as the recorded paths
    // below must begin with a single one.
    options.endpoint = peer_->url() + "/";
    aws::Credentials c = aws::CredentialsFromInstanceMetadata(options);
    EXPECT_EQ(c.access_key_id, "ASIAROLE1");
    EXPECT_EQ(c.secret_access_key, "role-secret-ASIAROLE1");
    EXPECT_EQ(c.session_token, "role-token-ASIAROLE1");
    ASSERT_TRUE(c.expiration.has_value());
    // Compared in whole seconds because the served text has no fraction.
    EXPECT_EQ(system_clock::to_time_t(*c.expiration), system_clock::to_time_t(expires));
    EXPECT_NE(c.source.find("app-role"), std::string::npos);

    json log = Log();
    // The exchange takes three steps: a PUT for the session token, a request that yields the role
    // name, and one for that role's credentials, which must carry the token. The requested
    // lifetime of 21600 seconds is six hours.
    ASSERT_EQ(log["requests"].size(), 3u);
    EXPECT_EQ(log["requests"][0]["method"], "PUT");
    EXPECT_EQ(log["requests"][0]["path"], "/latest/api/token");
    EXPECT_EQ(log["requests"][0]["headers"]["x-aws-ec2-metadata-token-ttl-seconds"], "21600");
    EXPECT_EQ(log["requests"][2]["path"], "/latest/meta-data/iam/security-credentials/app-role");
    EXPECT_FALSE(log["requests"][2]["headers"]["x-aws-ec2-metadata-token"].get<std::string>().empty());
}

// Three different causes must end in the same exception type: no credentials served, a status of
// 500 although credentials are there, and a port without a listener.
TEST_F(Imds, FailuresAreCredentialsErrors) {
    aws::ImdsOptions options;
    options.endpoint = peer_->url();
    EXPECT_THROW(aws::CredentialsFromInstanceMetadata(options), aws::CredentialsError);  // nothing served yet
    Serve(RoleCredentials("ASIAROLE1", system_clock::now() + std::chrono::hours(1)));
    peer_->Control("POST", "/__fail", R"({"status":500})");
    EXPECT_THROW(aws::CredentialsFromInstanceMetadata(options), aws::CredentialsError);
    options.endpoint = "http://127.0.0.1:" + std::to_string(testsupport::FreePort());
    EXPECT_THROW(aws::CredentialsFromInstanceMetadata(options), aws::CredentialsError);
}

// The peer starts without a role, and the message has to say so, since that is a setup mistake the
// operator can correct.
TEST(ImdsWithoutRole, SaysSo) {
    peers::Peer peer("imds-peer.js", {});
    aws::ImdsOptions options;
    options.endpoint = peer.url();
    try {
        aws::CredentialsFromInstanceMetadata(options);
        FAIL() << "expected a CredentialsError";
    } catch (const aws::CredentialsError& e) {
        EXPECT_NE(std::string(e.what()).find("no IAM role"), std::string::npos) << e.what();
    }
}

// The counts add up over both chains: one fetch for ASIALONG, whose second use comes from the
// cache, then one each for ASIASHORT1 and ASIASHORT2, which makes three. Two minutes of remaining
// life is inside the refresh window, six hours is not.
TEST_F(Imds, ChainCachesUntilNearExpiryAndRefreshes) {
    ChainEnv env(peer_->url());
    Serve(RoleCredentials("ASIALONG", system_clock::now() + std::chrono::hours(6)));
    aws::DefaultCredentialsChain chain;
    EXPECT_EQ(chain.Get().access_key_id, "ASIALONG");
    EXPECT_EQ(chain.Get().access_key_id, "ASIALONG");
    EXPECT_EQ(Log()["fetches"], 1) << "credentials far from expiry are served from the cache";

    // Credentials inside the refresh window are fetched anew at the next use.
    aws::DefaultCredentialsChain short_lived;
    Serve(RoleCredentials("ASIASHORT1", system_clock::now() + std::chrono::minutes(2)));
    EXPECT_EQ(short_lived.Get().access_key_id, "ASIASHORT1");
    Serve(RoleCredentials("ASIASHORT2", system_clock::now() + std::chrono::hours(6)));
    EXPECT_EQ(short_lived.Get().access_key_id, "ASIASHORT2");
    EXPECT_EQ(short_lived.Get().access_key_id, "ASIASHORT2");
    EXPECT_EQ(Log()["fetches"], 3);
}

// A failed refresh is hidden as long as the cached credentials still work and is reported once
// they have expired.
TEST_F(Imds, FailedRefreshKeepsValidCredentialsButNotExpiredOnes) {
    ChainEnv env(peer_->url());
    aws::DefaultCredentialsChain chain;
    Serve(RoleCredentials("ASIAOLD", system_clock::now() + std::chrono::minutes(2)));
    EXPECT_EQ(chain.Get().access_key_id, "ASIAOLD");
    peer_->Control("POST", "/__fail", R"({"status":500})");
    EXPECT_EQ(chain.Get().access_key_id, "ASIAOLD") << "still valid for two minutes";

    // A new chain is needed, as the first one still holds ASIAOLD. Status 0 turns the failure off
    // so that the first fetch succeeds.
    aws::DefaultCredentialsChain expired_chain;
    peer_->Control("POST", "/__fail", R"({"status":0})");
    Serve(RoleCredentials("ASIAEXPIRED", system_clock::now() - std::chrono::minutes(1)));
    // Credentials fetched just now are handed out even though they expired a minute ago; the
    // expiry matters at the next use, when a refresh is tried and fails.
    EXPECT_EQ(expired_chain.Get().access_key_id, "ASIAEXPIRED");
    peer_->Control("POST", "/__fail", R"({"status":500})");
    EXPECT_THROW(expired_chain.Get(), aws::CredentialsError);
}

// Credentials are being served, so only the switch can explain the exception, and the empty log
// shows that the peer was never contacted.
TEST_F(Imds, DisabledMetadataIsNotAsked) {
    ChainEnv env(peer_->url());
    env.Set("AWS_EC2_METADATA_DISABLED", "true");
    Serve(RoleCredentials("ASIAROLE1", system_clock::now() + std::chrono::hours(1)));
    aws::DefaultCredentialsChain chain;
    EXPECT_THROW(chain.Get(), aws::CredentialsError);
    EXPECT_TRUE(Log()["requests"].empty());
}

// The role is available but not asked for: the chain stops at the environment keys without a
// single metadata request.
TEST_F(Imds, EnvironmentKeysWinOverTheRole) {
    ChainEnv env(peer_->url());
    Serve(RoleCredentials("ASIAROLE1", system_clock::now() + std::chrono::hours(1)));
    env.Set("AWS_ACCESS_KEY_ID", "AKIDENV");
    env.Set("AWS_SECRET_ACCESS_KEY", "env-secret");
    aws::DefaultCredentialsChain chain;
    EXPECT_EQ(chain.Get().access_key_id, "AKIDENV");
    EXPECT_TRUE(Log()["requests"].empty());
}

TEST_F(Imds, RoleCredentialsSignAcceptedRequests) {
    ChainEnv env(peer_->url());
    json role = RoleCredentials("ASIAROLEE2E", system_clock::now() + std::chrono::hours(6));
    Serve(role);
    // The signing peer is told only the role's keys. A verified request therefore shows that id,
    // secret and token all passed unharmed from the metadata answer through the chain into the
    // signature.
    json known = json::array({{{"accessKeyId", role["AccessKeyId"]},
                               {"secretAccessKey", role["SecretAccessKey"]},
                               {"sessionToken", role["Token"]}}});
    peers::Peer aws_peer("aws-peer.js", {"--credentials", known.dump()});

    aws::ClientOptions options;
    options.region = "cn-northwest-1";
    options.endpoint = aws_peer.url();
    options.credentials = std::make_shared<aws::DefaultCredentialsChain>();
    aws::MeteringClient client(options);
    EXPECT_EQ(client.ResolveCustomer("role").customer_identifier, "cust-role");
    json requests = json::parse(aws_peer.Control("GET", "/__requests"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0]["verified"].get<bool>());
    EXPECT_EQ(requests[0]["headers"]["x-amz-security-token"], role["Token"]);
}

}  // namespace
