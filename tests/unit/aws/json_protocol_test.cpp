/*
 * Checks the AWS JSON protocol layer without any network traffic: building signed requests,
 * turning error answers into ServiceError, and encoding and decoding the metering and SQS
 * messages. Most tests call plain functions with fixed input and compare the result. Encoded
 * bodies are parsed again before comparison, so key order and spacing don't matter. Only the
 * client test reads the environment, and so only it needs an AwsEnvGuard.
 */
#include "platform/aws/json_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "env_guard.h"
#include "platform/aws/metering.h"
#include "platform/aws/sqs.h"

namespace {

using json = nlohmann::json;
using std::chrono::system_clock;

// Matches the name exactly, including case, and returns "" when the header is absent, so callers
// can't tell a missing header from an empty one. A duplicate is recorded as a failure, but the
// test goes on with the last value.
std::string HeaderValue(const aws::PreparedRequest& r, const std::string& name) {
    std::string found;
    int count = 0;
    for (const auto& [n, v] : r.headers) {
        if (n == name) {
            found = v;
            ++count;
        }
    }
    EXPECT_LE(count, 1) << name << " appears more than once";
    return found;
}

// An empty token means long-lived keys, for which no security token header is expected.
aws::Credentials Keys(const char* id, const char* secret, const char* token = "") {
    aws::Credentials c;
    c.access_key_id = id;
    c.secret_access_key = secret;
    c.session_token = token;
    return c;
}

// One row for request building: the inputs, then the parts of the request that depend on the
// service and the endpoint.
struct BuildCase {
    const char* name;
    const aws::ServiceInfo& service;
    const char* endpoint;
    const char* operation;
    const char* expected_url;
    const char* expected_host;
    const char* expected_content_type;
    const char* expected_target;
    // Credential scope in the form date/region/service/aws4_request; its date has to match the
    // fixed clock in the test.
    const char* expected_scope;
};

class JsonRequestBuilding : public ::testing::TestWithParam<BuildCase> {};

// The clock, keys and region are fixed, so every header except the signature itself can be
// compared with a literal. The signature's value is left to the SigV4 suite tests.
TEST_P(JsonRequestBuilding, PostsTheOperationSigned) {
    const BuildCase& c = GetParam();
    aws::Credentials creds = Keys("AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "session-token-value");
    auto now = system_clock::from_time_t(1700000000);  // 2023-11-14T22:13:20Z
    aws::PreparedRequest r =
        aws::BuildJsonRequest(c.service, c.endpoint, "cn-northwest-1", c.operation, "", creds, now);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, c.expected_url);
    // The operation was given an empty body, which must go out as an empty JSON object.
    EXPECT_EQ(r.body, "{}");
    EXPECT_EQ(HeaderValue(r, "Host"), c.expected_host);
    EXPECT_EQ(HeaderValue(r, "Content-Type"), c.expected_content_type);
    EXPECT_EQ(HeaderValue(r, "X-Amz-Target"), c.expected_target);
    EXPECT_EQ(HeaderValue(r, "X-Amz-Date"), "20231114T221320Z");
    EXPECT_EQ(HeaderValue(r, "X-Amz-Security-Token"), "session-token-value");
    std::string auth = HeaderValue(r, "Authorization");
    // Signed header names are in lower case, sorted and joined by semicolons. The expected text
    // ends at "Signature=" because the digits after it are not checked here.
    EXPECT_TRUE(auth.starts_with(std::string("AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/") + c.expected_scope +
                                 ", SignedHeaders=content-type;host;x-amz-date;x-amz-security-token;x-amz-target, "
                                 "Signature="))
        << auth;
    // The key ID belongs in the header, but the secret must only feed the signature.
    EXPECT_EQ(auth.find(creds.secret_access_key), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonRequestBuilding,
    ::testing::Values(BuildCase{"Metering", aws::MarketplaceMeteringService(),
                                "https://metering.marketplace.cn-northwest-1.amazonaws.com.cn", "ResolveCustomer",
                                "https://metering.marketplace.cn-northwest-1.amazonaws.com.cn/",
                                "metering.marketplace.cn-northwest-1.amazonaws.com.cn", "application/x-amz-json-1.1",
                                "AWSMPMeteringService.ResolveCustomer",
                                "20231114/cn-northwest-1/aws-marketplace/aws4_request"},
                      BuildCase{"SqsOnALocalPort", aws::SqsService(), "http://127.0.0.1:4566", "ReceiveMessage",
                                "http://127.0.0.1:4566/", "127.0.0.1:4566", "application/x-amz-json-1.0",
                                "AmazonSQS.ReceiveMessage", "20231114/cn-northwest-1/sqs/aws4_request"},
                      BuildCase{"EndpointWithPath", aws::SqsService(), "http://127.0.0.1:4566/prefix", "DeleteMessage",
                                "http://127.0.0.1:4566/prefix", "127.0.0.1:4566", "application/x-amz-json-1.0",
                                "AmazonSQS.DeleteMessage", "20231114/cn-northwest-1/sqs/aws4_request"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonRequestBuilding, NoSessionTokenNoTokenHeader) {
    aws::PreparedRequest r = aws::BuildJsonRequest(aws::SqsService(), "http://h", "us-east-1", "DeleteMessage",
                                                   "{\"a\":1}", Keys("AKID", "secret"), system_clock::now());
    EXPECT_EQ(HeaderValue(r, "X-Amz-Security-Token"), "");
    // x-amz-security-token would sort between x-amz-date and x-amz-target, so finding those two
    // side by side shows it was not signed. The closing comma marks the end of the list.
    EXPECT_NE(HeaderValue(r, "Authorization").find("SignedHeaders=content-type;host;x-amz-date;x-amz-target,"),
              std::string::npos);
    EXPECT_EQ(r.body, "{\"a\":1}");
}

// One error answer as it arrives, followed by what must be read from it.
struct ErrorCase {
    const char* name;
    long status;
    std::vector<aws::Header> headers;
    const char* body;
    // The short type name, without the namespace before "#" or the URL after ":".
    const char* type;
    const char* message;
    bool retryable;
};

class JsonErrorParsing : public ::testing::TestWithParam<ErrorCase> {};

// Checks the parsed fields and the retry decision, then that what() names the operation, type and
// status, so that a log line is useful without the fields.
TEST_P(JsonErrorParsing, TypeAndMessage) {
    const ErrorCase& c = GetParam();
    aws::ServiceError e = aws::ParseJsonError("ResolveCustomer", c.status, c.headers, c.body);
    EXPECT_EQ(e.type(), c.type);
    EXPECT_EQ(e.message(), c.message);
    EXPECT_EQ(e.status(), c.status);
    EXPECT_EQ(e.operation(), "ResolveCustomer");
    EXPECT_EQ(aws::IsRetryable(e), c.retryable);
    std::string text = e.what();
    EXPECT_NE(text.find("ResolveCustomer"), std::string::npos) << text;
    EXPECT_NE(text.find(c.type), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(c.status)), std::string::npos) << text;
}

// The type comes from the x-amzn-ErrorType header if present, otherwise from __type or code. For
// example, com.amazonaws.sqs#QueueDoesNotExist becomes QueueDoesNotExist. A body that is empty or
// not JSON yields UnknownError with an empty message instead of a parse exception. The 5xx rows
// are retryable whatever the body says; among the 400 rows only ThrottlingException is.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonErrorParsing,
    ::testing::Values(
        ErrorCase{"NamespacedType",
                  400,
                  {},
                  R"({"__type":"com.amazonaws.marketplace.metering#InvalidTokenException","message":"bad token"})",
                  "InvalidTokenException",
                  "bad token",
                  false},
        ErrorCase{"CapitalMessage",
                  403,
                  {},
                  R"({"__type":"InvalidSignatureException","Message":"sig mismatch"})",
                  "InvalidSignatureException",
                  "sig mismatch",
                  false},
        ErrorCase{"HeaderTypeWins",
                  400,
                  {{"x-amzn-ErrorType", "ThrottlingException:http://internal.amazon.com/coral/com.amazon.coral/"}},
                  R"({"__type":"com.amazon.coral#Other","message":"slow down"})",
                  "ThrottlingException",
                  "slow down",
                  true},
        ErrorCase{"CodeField",
                  400,
                  {},
                  R"({"code":"AccessDeniedException","message":"no"})",
                  "AccessDeniedException",
                  "no",
                  false},
        ErrorCase{"HtmlFromAProxy", 502, {}, "<html>Bad Gateway</html>", "UnknownError", "", true},
        ErrorCase{"EmptyBody", 500, {}, "", "UnknownError", "", true},
        ErrorCase{"ServiceUnavailable",
                  503,
                  {},
                  R"({"__type":"com.amazon.coral.service#ServiceUnavailable"})",
                  "ServiceUnavailable",
                  "",
                  true},
        ErrorCase{"SqsNamespacedNotFound",
                  400,
                  {},
                  R"({"__type":"com.amazonaws.sqs#QueueDoesNotExist","message":"The specified queue does not exist."})",
                  "QueueDoesNotExist",
                  "The specified queue does not exist.",
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// The request ID has to be in the text as well as in the accessor, since it identifies the failed
// call to AWS support.
TEST(JsonErrorParsing, RequestIdIsKept) {
    aws::ServiceError e = aws::ParseJsonError("X", 400, {{"X-Amzn-RequestId", "req-123"}}, R"({"__type":"A"})");
    EXPECT_EQ(e.request_id(), "req-123");
    EXPECT_NE(std::string(e.what()).find("req-123"), std::string::npos);
}

// The second record is 250 ms later and must be sent as 1700000000.25, so fractions of a second
// survive. The empty account ID of the first record must leave its field out altogether, not send
// an empty string.
TEST(MeteringWire, BatchMeterUsageRequest) {
    std::vector<aws::UsageRecord> records = {
        {system_clock::from_time_t(1700000000), "cust-1", "disk_space_MB", 2, ""},
        {system_clock::from_time_t(1700000000) + std::chrono::milliseconds(250), "cust-1", "net_io", 5, "111122223333"},
    };
    json doc = json::parse(aws::EncodeBatchMeterUsageRequest("prod-x", records));
    json expected = json::parse(R"({"ProductCode":"prod-x","UsageRecords":[
        {"Timestamp":1700000000,"CustomerIdentifier":"cust-1","Dimension":"disk_space_MB","Quantity":2},
        {"Timestamp":1700000000.25,"CustomerIdentifier":"cust-1","Dimension":"net_io","Quantity":5,
         "CustomerAWSAccountId":"111122223333"}]})");
    EXPECT_EQ(doc, expected);
}

// The encoder itself throws, so a batch without records never becomes a request body. The message
// has to name the offending field.
TEST(MeteringWire, EmptyRecordListIsRefusedBeforeSending) {
    try {
        aws::EncodeBatchMeterUsageRequest("prod-x", {});
        FAIL() << "expected aws::Error";
    } catch (const aws::Error& e) {
        EXPECT_NE(std::string(e.what()).find("UsageRecords"), std::string::npos);
    }
}

// The first timestamp is written as 1.7E9 and must decode to the same instant as 1700000000. The
// second result has no MeteringRecordId, which must not make decoding fail.
TEST(MeteringWire, BatchMeterUsageAnswer) {
    const char* answer = R"({"Results":[{"UsageRecord":{"Timestamp":1.7E9,"CustomerIdentifier":"c","Dimension":"d",
        "Quantity":3},"MeteringRecordId":"m-1","Status":"Success"},{"UsageRecord":{"Timestamp":1700000000,
        "CustomerIdentifier":"c2","Dimension":"d","Quantity":1},"Status":"CustomerNotSubscribed"}],
        "UnprocessedRecords":[{"Timestamp":1700000001,"CustomerIdentifier":"c3","Dimension":"e","Quantity":9}]})";
    aws::BatchMeterUsageResult r = aws::DecodeBatchMeterUsageResponse(answer);
    // Fatal on purpose, because the lines below index into the vector.
    ASSERT_EQ(r.results.size(), 2u);
    EXPECT_EQ(r.results[0].status, "Success");
    EXPECT_EQ(r.results[0].metering_record_id, "m-1");
    EXPECT_EQ(r.results[0].usage_record.quantity, 3);
    EXPECT_EQ(r.results[0].usage_record.timestamp, system_clock::from_time_t(1700000000));
    EXPECT_EQ(r.results[1].status, "CustomerNotSubscribed");
    EXPECT_EQ(r.results[1].usage_record.customer_identifier, "c2");
    ASSERT_EQ(r.unprocessed_records.size(), 1u);
    EXPECT_EQ(r.unprocessed_records[0].dimension, "e");
    // The answer is kept byte for byte, so 1.7E9 is not rewritten as another number format.
    EXPECT_EQ(r.raw_json, answer);
    // Valid JSON whose top level is not an object is still an error.
    EXPECT_THROW(aws::DecodeBatchMeterUsageResponse("[1]"), aws::Error);
}

TEST(MeteringWire, ResolveCustomer) {
    // The token passes through unchanged: "+", "/" and "=" are neither URL-encoded nor decoded on
    // the way.
    EXPECT_EQ(json::parse(aws::EncodeResolveCustomerRequest("tok+/=")), json({{"RegistrationToken", "tok+/="}}));
    aws::ResolveCustomerResult r = aws::DecodeResolveCustomerResponse(
        R"({"CustomerIdentifier":"ci","ProductCode":"pc","CustomerAWSAccountId":"123456789012"})");
    EXPECT_EQ(r.customer_identifier, "ci");
    EXPECT_EQ(r.product_code, "pc");
    EXPECT_EQ(r.customer_aws_account_id, "123456789012");
    // Bytes that are not UTF-8 must not make encoding throw a foreign exception.
    EXPECT_NO_THROW(aws::EncodeResolveCustomerRequest(std::string("\xff\xfe", 2)));
}

// A field that was not set must be missing from the JSON, which leaves the service to apply its
// own default. The second request sets every field tested here, to pin their wire names.
TEST(SqsWire, ReceiveSendsOnlyWhatIsSet) {
    aws::ReceiveMessageRequest only_url;
    only_url.queue_url = "https://sqs.cn-northwest-1.amazonaws.com.cn/123/q";
    EXPECT_EQ(json::parse(aws::EncodeReceiveMessageRequest(only_url)),
              json({{"QueueUrl", "https://sqs.cn-northwest-1.amazonaws.com.cn/123/q"}}));
    aws::ReceiveMessageRequest full;
    full.queue_url = "u";
    full.max_number_of_messages = 10;
    full.wait_time_seconds = 20;
    full.visibility_timeout = 30;
    full.message_system_attribute_names = {"All"};
    full.message_attribute_names = {"attr"};
    EXPECT_EQ(json::parse(aws::EncodeReceiveMessageRequest(full)),
              json::parse(R"({"QueueUrl":"u","MaxNumberOfMessages":10,"WaitTimeSeconds":20,"VisibilityTimeout":30,
                  "MessageSystemAttributeNames":["All"],"MessageAttributeNames":["attr"]})"));
    EXPECT_EQ(json::parse(aws::EncodeDeleteMessageRequest("u", "rh")),
              json({{"QueueUrl", "u"}, {"ReceiptHandle", "rh"}}));
}

// Decoding checks the body against MD5OfBody. The first message matches and is returned with its
// attributes.
TEST(SqsWire, ReceiveAnswerWithChecksums) {
    // MD5("hello") = 5d41402abc4b2a76b9719d911017c592
    aws::ReceiveMessageResult r = aws::DecodeReceiveMessageResponse(
        R"({"Messages":[{"MessageId":"m1","ReceiptHandle":"rh1","MD5OfBody":"5d41402abc4b2a76b9719d911017c592",
            "Body":"hello","Attributes":{"SentTimestamp":"1700000000000"}}]})");
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].body, "hello");
    EXPECT_EQ(r.messages[0].receipt_handle, "rh1");
    EXPECT_EQ(r.messages[0].attributes.at("SentTimestamp"), "1700000000000");
    // An answer without a Messages key means that nothing was waiting, not that something failed.
    EXPECT_TRUE(aws::DecodeReceiveMessageResponse("{}").messages.empty());
    // The digest is still that of "hello", so changing one letter to "hellO" must reject the
    // answer.
    EXPECT_THROW(
        aws::DecodeReceiveMessageResponse(
            R"({"Messages":[{"MessageId":"m1","MD5OfBody":"5d41402abc4b2a76b9719d911017c592","Body":"hellO"}]})"),
        aws::Error);
}

// The region is checked when the client is constructed, before any request is made.
TEST(JsonClient, NeedsAValidRegion) {
    AwsEnvGuard guard;
    const aws::ClientOptions none;
    // The options name no region, and the guard leaves neither a variable nor a config file to
    // supply one.
    EXPECT_THROW({ aws::MeteringClient client(none); }, aws::Error);
    aws::ClientOptions bad;
    // A line break in the region could otherwise end up in the host name or a header, so the
    // constructor has to refuse it.
    bad.region = "cn-northwest-1\r\nX-Injected: 1";
    EXPECT_THROW({ aws::MeteringClient client(bad); }, aws::Error);
    // The same empty options now succeed, with the region taken from the environment and the
    // endpoint derived from it.
    setenv("AWS_REGION", "cn-northwest-1", 1);
    aws::MeteringClient client(none);
    EXPECT_EQ(client.json_client().region(), "cn-northwest-1");
    EXPECT_EQ(client.json_client().endpoint(), "https://metering.marketplace.cn-northwest-1.amazonaws.com.cn");
}

}  // namespace
