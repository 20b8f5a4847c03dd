/*
 * Calls the metering and queue clients over real HTTP and checks both ends of each exchange: what
 * the client decodes and what the peer recorded. One peer process serves a whole suite and is
 * reset before each test, so the requests a test reads back are its own. Tests may first script
 * answers or queue messages through the peer's control paths, then call the client, then read the
 * request list. The last test needs no peer, as it connects to a port where nobody should answer.
 */
#include "platform/aws/metering.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "peers.h"
#include "platform/aws/sqs.h"

// The metering and SQS clients against a peer that recomputes every SigV4 signature with @smithy/signature-v4.

namespace {

using json = nlohmann::json;
using std::chrono::system_clock;

// The secret and the token contain slash, plus and equals signs, which would change if either were
// percent-encoded before use.
constexpr const char* kKeyId = "AKIDPEERTEST";
constexpr const char* kSecret = "peer/secret+key=value";
constexpr const char* kToken = "peer-session-token/with+odd=chars";

// An empty token stands for long-term keys that have no session.
aws::Credentials Keys(const std::string& id, const std::string& secret, const std::string& token) {
    aws::Credentials c;
    c.access_key_id = id;
    c.secret_access_key = secret;
    c.session_token = token;
    return c;
}

// The peer is static because starting a process for each test would be slow; tests therefore share
// it and rely on the reset in SetUp for a clean request list.
class AwsPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The peer knows two key pairs. The first is valid only with its session token, the second
        // has none and serves LongTermKeysWithoutToken.
        json creds = json::array({{{"accessKeyId", kKeyId}, {"secretAccessKey", kSecret}, {"sessionToken", kToken}},
                                  {{"accessKeyId", "AKIDNOTOKEN"}, {"secretAccessKey", "plain-secret"}}});
        // A failed start is kept as text rather than thrown on, so that SetUp can show the reason
        // in every test that finds no peer.
        try {
            peer_ = new peers::Peer("aws-peer.js", {"--credentials", creds.dump(), "--region", "cn-northwest-1"});
        } catch (const std::exception& e) {
            start_error_ = e.what();
        }
    }
    static void TearDownTestSuite() {
        delete peer_;
        // The derived refusal suite runs the same suite setup again on the same static pointer. If
        // that second start failed, a pointer left set here would pass the null check in SetUp and
        // be used after deletion.
        peer_ = nullptr;
    }
    void SetUp() override {
        // The assertion has to precede the reset, which goes through the pointer.
        ASSERT_NE(peer_, nullptr) << start_error_;
        peer_->Control("POST", "/__reset");
    }

    // By default the credentials are the pair with a token that the peer knows. The retry delay of
    // 1 ms keeps tests that provoke retries quick.
    aws::ClientOptions Options(aws::Credentials creds = Keys(kKeyId, kSecret, kToken)) const {
        aws::ClientOptions o;
        o.region = "cn-northwest-1";
        o.endpoint = peer_->url();
        o.credentials = std::make_shared<aws::StaticCredentialsProvider>(std::move(creds));
        o.retry_base_delay = std::chrono::milliseconds(1);
        return o;
    }
    // The entries are in order of arrival. Each holds the sent body as a string, so tests parse it
    // a second time to look inside.
    json Requests() const { return json::parse(peer_->Control("GET", "/__requests")); }
    // A scripted answer is used up by one request for its target, and several for the same target
    // are served in the order they were added. Once none is left the peer answers by itself, for
    // ResolveCustomer with "cust-" plus the registration token.
    void Script(const std::string& target, int status, const json& body) const {
        peer_->Control("POST", "/__script", json{{"target", target}, {"status", status}, {"body", body}}.dump());
    }

    static peers::Peer* peer_;
    static std::string start_error_;
};

peers::Peer* AwsPeer::peer_ = nullptr;
std::string AwsPeer::start_error_;

// The registration token has a space, a slash, a plus and an equals sign, and the body must
// deliver it unchanged. The scripted values differ from what the peer would answer unprompted,
// which ties the decoded result to this very answer.
TEST_F(AwsPeer, ResolveCustomerIsSignedAndDecoded) {
    Script("AWSMPMeteringService.ResolveCustomer", 200,
           {{"CustomerIdentifier", "cust-abc"}, {"ProductCode", "prod-9"}, {"CustomerAWSAccountId", "123456789012"}});
    aws::MeteringClient client(Options());
    aws::ResolveCustomerResult r = client.ResolveCustomer("reg token/+=");
    EXPECT_EQ(r.customer_identifier, "cust-abc");
    EXPECT_EQ(r.product_code, "prod-9");
    EXPECT_EQ(r.customer_aws_account_id, "123456789012");

    json requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    const json& got = requests[0];
    EXPECT_TRUE(got["verified"].get<bool>());
    EXPECT_EQ(got["target"], "AWSMPMeteringService.ResolveCustomer");
    EXPECT_EQ(got["headers"]["content-type"], "application/x-amz-json-1.1");
    EXPECT_EQ(got["scope"]["service"], "aws-marketplace");
    EXPECT_EQ(got["scope"]["region"], "cn-northwest-1");
    EXPECT_EQ(json::parse(got["body"].get<std::string>()), json({{"RegistrationToken", "reg token/+="}}));
}

// Nothing is scripted, so the results come from the peer's own handling of the records. The time
// must survive the round trip: it leaves as the number 1700000000, in epoch seconds, and returns
// as the same time point.
TEST_F(AwsPeer, BatchMeterUsageSendsEveryRecord) {
    aws::MeteringClient client(Options());
    const auto t = system_clock::from_time_t(1700000000);
    std::vector<aws::UsageRecord> records = {{t, "cust-1", "disk_space_MB", 2, ""}, {t, "cust-1", "queries", 7, ""}};
    aws::BatchMeterUsageResult r = client.BatchMeterUsage("prod-x", records);
    ASSERT_EQ(r.results.size(), 2u);
    EXPECT_EQ(r.results[0].status, "Success");
    EXPECT_EQ(r.results[1].usage_record.dimension, "queries");
    EXPECT_EQ(r.results[1].usage_record.quantity, 7);
    EXPECT_EQ(r.results[1].usage_record.timestamp, t);
    EXPECT_TRUE(r.unprocessed_records.empty());
    EXPECT_FALSE(r.raw_json.empty());

    json requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0]["verified"].get<bool>());
    json body = json::parse(requests[0]["body"].get<std::string>());
    EXPECT_EQ(body["ProductCode"], "prod-x");
    EXPECT_EQ(body["UsageRecords"][0]["Timestamp"], 1700000000);
    EXPECT_EQ(body["UsageRecords"][0]["Dimension"], "disk_space_MB");
}

// The empty request list shows that the client throws before it sends anything.
TEST_F(AwsPeer, EmptyUsageListIsRefusedWithoutACall) {
    aws::MeteringClient client(Options());
    EXPECT_THROW(client.BatchMeterUsage("prod-x", {}), aws::Error);
    EXPECT_TRUE(Requests().empty());
}

// One set of keys the peer refuses, with the error type the client must report; an empty token
// means none is given.
struct RefusalCase {
    const char* name;
    const char* key_id;
    const char* secret;
    const char* token;
    const char* expected_type;
};

class AwsPeerRefusal : public AwsPeer, public ::testing::WithParamInterface<RefusalCase> {};

// The error must carry the service's type, status, message and request id, yet its text may hold
// neither the secret that was used nor the right one, because such text tends to end up in logs.
TEST_P(AwsPeerRefusal, SurfacesTheServiceError) {
    const RefusalCase& c = GetParam();
    aws::MeteringClient client(Options(Keys(c.key_id, c.secret, c.token)));
    try {
        client.ResolveCustomer("tok");
        FAIL() << "expected a ServiceError";
    } catch (const aws::ServiceError& e) {
        EXPECT_EQ(e.type(), c.expected_type);
        EXPECT_EQ(e.status(), 403);
        EXPECT_FALSE(e.message().empty());
        EXPECT_FALSE(e.request_id().empty());
        std::string text = e.what();
        EXPECT_NE(text.find(c.expected_type), std::string::npos) << text;
        EXPECT_EQ(text.find(c.secret), std::string::npos) << text;
        EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
    }
    json requests = Requests();
    ASSERT_EQ(requests.size(), 1u) << "a refused signature is not retried";
    EXPECT_FALSE(requests[0]["verified"].get<bool>());
}

// Each case departs from the accepted keys in a single value. A wrong secret under a known id and
// token yields a signature error, whereas an unknown id or a missing or different token is refused
// as an unrecognized client. The lambda turns the case name into the test name, so names must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, AwsPeerRefusal,
    ::testing::Values(RefusalCase{"WrongSecret", kKeyId, "not-the-secret", kToken, "InvalidSignatureException"},
                      RefusalCase{"UnknownKeyId", "AKIDUNKNOWN", kSecret, kToken, "UnrecognizedClientException"},
                      RefusalCase{"MissingSessionToken", kKeyId, kSecret, "", "UnrecognizedClientException"},
                      RefusalCase{"TamperedToken", kKeyId, kSecret, "other-token", "UnrecognizedClientException"}),
    [](const auto& info) { return std::string(info.param.name); });

// The request is signed once and sent by hand twice. The first answer of 200 shows that the
// signature is good, so the later refusal can be blamed on the changed body alone.
TEST_F(AwsPeer, SignatureCoversTheBody) {
    aws::PreparedRequest r =
        aws::BuildJsonRequest(aws::MarketplaceMeteringService(), peer_->url(), "cn-northwest-1", "ResolveCustomer",
                              R"({"RegistrationToken":"a"})", Keys(kKeyId, kSecret, kToken), system_clock::now());
    testsupport::HttpRequest send;
    send.method = r.method;
    send.url = r.url;
    for (const auto& [name, value] : r.headers) send.headers.push_back(name + ": " + value);
    send.body = r.body;
    EXPECT_EQ(testsupport::Http(send).status, 200);
    // The new body has the same length as the signed one, so only its content differs and no
    // length check can be what refuses it.
    send.body = R"({"RegistrationToken":"b"})";
    testsupport::HttpAnswer tampered = testsupport::Http(send);
    EXPECT_EQ(tampered.status, 403);
    EXPECT_NE(tampered.body.find("InvalidSignatureException"), std::string::npos) << tampered.body;
}

// Without a session token the request must still verify, against the pair the peer holds without
// one.
TEST_F(AwsPeer, LongTermKeysWithoutToken) {
    aws::MeteringClient client(Options(Keys("AKIDNOTOKEN", "plain-secret", "")));
    EXPECT_EQ(client.ResolveCustomer("t1").customer_identifier, "cust-t1");
    EXPECT_TRUE(Requests()[0]["verified"].get<bool>());
}

// The type is what follows the hash sign:
// "com.amazonaws.marketplace.metering#InvalidTokenException" becomes "InvalidTokenException". Just
// one answer is scripted, so a retry would have met the peer's normal success; the exception shows
// that this 400 is not retried.
TEST_F(AwsPeer, ServiceErrorTypeIsStrippedOfItsNamespace) {
    Script("AWSMPMeteringService.ResolveCustomer", 400,
           {{"__type", "com.amazonaws.marketplace.metering#InvalidTokenException"},
            {"message", "Registration token is invalid"}});
    aws::MeteringClient client(Options());
    try {
        client.ResolveCustomer("bad");
        FAIL() << "expected a ServiceError";
    } catch (const aws::ServiceError& e) {
        EXPECT_EQ(e.type(), "InvalidTokenException");
        EXPECT_EQ(e.message(), "Registration token is invalid");
        EXPECT_EQ(e.status(), 400);
    }
}

// Two scripted failures and then the peer's own answer make three requests. The second failure is
// a 400, which is retried for its throttling type, unlike the 400 with an invalid token above.
// Each attempt must carry a signature that verifies.
TEST_F(AwsPeer, TransientFailuresAreRetriedAndSignedAnew) {
    Script("AWSMPMeteringService.ResolveCustomer", 503, {{"__type", "ServiceUnavailable"}});
    Script("AWSMPMeteringService.ResolveCustomer", 400, {{"__type", "ThrottlingException"}, {"message", "slow"}});
    aws::MeteringClient client(Options());
    EXPECT_EQ(client.ResolveCustomer("t2").customer_identifier, "cust-t2");
    json requests = Requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests) EXPECT_TRUE(r["verified"].get<bool>());
}

// Three failures are scripted for a limit of two attempts, so even a third attempt would fail; the
// request count is what shows where the client stopped.
TEST_F(AwsPeer, RetriesStopAtTheAttemptLimit) {
    for (int i = 0; i < 3; ++i) Script("AWSMPMeteringService.ResolveCustomer", 500, json::object());
    aws::ClientOptions options = Options();
    options.max_attempts = 2;
    aws::MeteringClient client(options);
    try {
        client.ResolveCustomer("t3");
        FAIL() << "expected a ServiceError";
    } catch (const aws::ServiceError& e) {
        EXPECT_EQ(e.status(), 500);
        // The scripted body is an empty object and names no type, so the client falls back to this
        // one.
        EXPECT_EQ(e.type(), "UnknownError");
    }
    EXPECT_EQ(Requests().size(), 2u);
}

// The steps alternate receive and delete, three of each, which explains the six requests at the
// end. The last delete counts as well although it is refused, and it is sent only once.
TEST_F(AwsPeer, SqsReceiveAndDelete) {
    peer_->Control("POST", "/__queue", R"({"body":"{\"action\":\"subscribe-success\"}"})");
    peer_->Control("POST", "/__queue", R"({"body":"second message ✓"})");
    // The queue address travels in the request body; the request itself goes to the peer's
    // endpoint.
    const std::string queue = "https://sqs.cn-northwest-1.amazonaws.com.cn/123456789012/notifications";
    aws::SqsClient client(Options());

    aws::ReceiveMessageRequest receive;
    receive.queue_url = queue;
    aws::ReceiveMessageResult first = client.ReceiveMessage(receive);
    ASSERT_EQ(first.messages.size(), 1u) << "only the queue address is set, so the service default of one applies";
    EXPECT_EQ(first.messages[0].body, R"({"action":"subscribe-success"})");
    client.DeleteMessage(queue, first.messages[0].receipt_handle);

    aws::ReceiveMessageResult second = client.ReceiveMessage(receive);
    ASSERT_EQ(second.messages.size(), 1u);
    EXPECT_EQ(second.messages[0].body, "second message ✓");
    client.DeleteMessage(queue, second.messages[0].receipt_handle);
    // Both messages are deleted by now, so an empty list, not an error, is the expected answer.
    EXPECT_TRUE(client.ReceiveMessage(receive).messages.empty());

    try {
        client.DeleteMessage(queue, first.messages[0].receipt_handle);
        FAIL() << "a deleted message's handle must be refused";
    } catch (const aws::ServiceError& e) {
        EXPECT_EQ(e.type(), "ReceiptHandleIsInvalid");
        EXPECT_EQ(e.operation(), "DeleteMessage");
    }

    json requests = Requests();
    ASSERT_EQ(requests.size(), 6u);
    for (const auto& r : requests) {
        EXPECT_TRUE(r["verified"].get<bool>());
        // The queue service uses version 1.0 of the JSON content type where metering uses 1.1, so
        // the two clients must not share one constant.
        EXPECT_EQ(r["headers"]["content-type"], "application/x-amz-json-1.0");
        EXPECT_EQ(r["scope"]["service"], "sqs");
    }
    // The comparison covers the whole object, so optional fields left unset must be absent from
    // the body rather than sent as empty or zero.
    EXPECT_EQ(json::parse(requests[0]["body"].get<std::string>()), json({{"QueueUrl", queue}}));
    EXPECT_EQ(requests[1]["target"], "AmazonSQS.DeleteMessage");
}

// Region and endpoint stay unset in the options, so they have to come from the variables set here.
TEST_F(AwsPeer, EndpointAndCredentialsFromTheEnvironment) {
    peers::ScopedEnv env;
    // Values from the developer's machine could otherwise redirect the call, switch off the
    // configured endpoint or select a profile.
    for (const char* n : {"AWS_ENDPOINT_URL", "AWS_IGNORE_CONFIGURED_ENDPOINT_URLS", "AWS_PROFILE"}) env.Unset(n);
    env.Set("AWS_ENDPOINT_URL_MARKETPLACE_METERING", peer_->url());
    env.Set("AWS_REGION", "cn-northwest-1");
    env.Set("AWS_ACCESS_KEY_ID", kKeyId);
    env.Set("AWS_SECRET_ACCESS_KEY", kSecret);
    env.Set("AWS_SESSION_TOKEN", kToken);
    // Keeps the chain from asking the instance metadata service if the keys were not picked up.
    env.Set("AWS_EC2_METADATA_DISABLED", "true");

    aws::ClientOptions options;
    options.credentials = std::make_shared<aws::DefaultCredentialsChain>();
    aws::MeteringClient client(options);
    EXPECT_EQ(client.json_client().endpoint(), peer_->url());
    EXPECT_EQ(client.ResolveCustomer("envtok").customer_identifier, "cust-envtok");
    EXPECT_TRUE(Requests()[0]["verified"].get<bool>());
}

// With no HTTP answer there is no status or type to report, so the client must throw the general
// error. Its text names the operation but not the secret.
TEST(AwsTransport, UnreachableEndpointIsAnError) {
    aws::ClientOptions o;
    o.region = "cn-northwest-1";
    o.endpoint = "http://127.0.0.1:" + std::to_string(testsupport::FreePort());
    o.credentials = std::make_shared<aws::StaticCredentialsProvider>(Keys(kKeyId, kSecret, kToken));
    o.max_attempts = 2;
    o.retry_base_delay = std::chrono::milliseconds(1);
    aws::SqsClient client(o);
    try {
        client.DeleteMessage("q", "h");
        FAIL() << "expected aws::Error";
    } catch (const aws::ServiceError&) {
        FAIL() << "a transport failure is not a service answer";
    } catch (const aws::Error& e) {
        std::string text = e.what();
        EXPECT_NE(text.find("DeleteMessage"), std::string::npos) << text;
        EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
    }
}

}  // namespace
