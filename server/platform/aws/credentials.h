#pragma once
// AWS credentials and the default chain: environment, shared credentials and config files, then the EC2 instance
// metadata service (IMDSv2). Secret keys and tokens never appear in error texts.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace aws {

struct Credentials {
    std::string access_key_id;
    std::string secret_access_key;                                    // secret
    std::string session_token;                                        // secret; empty for long-term keys
    std::optional<std::chrono::system_clock::time_point> expiration;  // none: does not expire
    std::string source;  // where they came from, for diagnostics: "environment", "profile default", ...
};

// Hands out credentials; implementations are safe to call from many threads at once.
class CredentialsProvider {
public:
    virtual ~CredentialsProvider() = default;
    // Throws CredentialsError when none can be had.
    virtual Credentials Get() = 0;
};

class StaticCredentialsProvider : public CredentialsProvider {
public:
    explicit StaticCredentialsProvider(Credentials credentials) : credentials_(std::move(credentials)) {}
    Credentials Get() override { return credentials_; }

private:
    Credentials credentials_;
};

struct ImdsOptions {
    // Empty: AWS_EC2_METADATA_SERVICE_ENDPOINT, else http://169.254.169.254.
    std::string endpoint;
    std::chrono::milliseconds connect_timeout{1000};
    std::chrono::milliseconds timeout{2000};
};

// AWS_ACCESS_KEY_ID (or AWS_ACCESS_KEY) with AWS_SECRET_ACCESS_KEY (or AWS_SECRET_KEY), and AWS_SESSION_TOKEN;
// nullopt unless both keys are set.
std::optional<Credentials> CredentialsFromEnvironment();

// The profile named by AWS_PROFILE (then AWS_DEFAULT_PROFILE, else "default") in the shared credentials file
// (AWS_SHARED_CREDENTIALS_FILE, else ~/.aws/credentials) and the config file (AWS_CONFIG_FILE, else ~/.aws/config);
// the credentials file wins. nullopt when the default profile is absent or holds no keys. Throws CredentialsError
// for a named profile that exists nowhere, a key id without its secret, or a profile that needs a source this client
// does not have (role_arn, sso_*, credential_process, web_identity_token_file).
std::optional<Credentials> CredentialsFromSharedFiles();

// Role credentials of the EC2 instance via IMDSv2 (session token first, then the role name, then its keys).
// Throws CredentialsError.
Credentials CredentialsFromInstanceMetadata(const ImdsOptions& options = {});

// The region from AWS_REGION, AWS_DEFAULT_REGION, or the profile's "region" in the config file; empty when none.
std::string RegionFromEnvironment();

struct ChainOptions {
    ImdsOptions imds;
    // Expiring credentials are fetched anew this long before they expire.
    std::chrono::seconds refresh_before_expiry{300};
};

// The default chain with a cache: the first source that yields credentials wins; expiring credentials are refreshed
// ahead of their expiry, and a failed refresh keeps serving the old ones while they are still valid. Instance
// metadata is skipped when AWS_EC2_METADATA_DISABLED is "true".
class DefaultCredentialsChain : public CredentialsProvider {
public:
    explicit DefaultCredentialsChain(ChainOptions options = {}) : options_(std::move(options)) {}
    Credentials Get() override;

private:
    Credentials Resolve() const;

    ChainOptions options_;
    std::mutex mu_;  // held while resolving, so concurrent callers share one fetch
    std::optional<Credentials> cached_;
};

// One chain shared by the whole process, so instance credentials are fetched once and refreshed in one place.
std::shared_ptr<CredentialsProvider> DefaultCredentialsProvider();

}  // namespace aws
