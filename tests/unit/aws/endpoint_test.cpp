/*
 * Checks how a service and a region become an endpoint URL, and when environment variables replace
 * that URL. Each table row starts from a cleared environment, sets its own variables and expects
 * either an exact URL or an aws::Error. A last test pins the names of the per-service override
 * variables, which the rows spell out by hand.
 */
#include "platform/aws/endpoint.h"

#include <gtest/gtest.h>

#include "env_guard.h"
#include "platform/aws/error.h"

namespace {

// One row of the table. The service is held by reference, so it has to outlive the registered
// rows.
struct EndpointCase {
    const char* name;
    const aws::ServiceInfo& service;
    const char* region;
    std::map<std::string, std::string> env;
    const char* expected;  // nullptr: expect Error
};

class EndpointResolution : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(EndpointResolution, Resolves) {
    const EndpointCase& c = GetParam();
    AwsEnvGuard guard;
    // Must come after the guard, whose constructor would clear these variables again.
    for (const auto& [k, v] : c.env) setenv(k.c_str(), v.c_str(), 1);
    if (!c.expected) {
        EXPECT_THROW(aws::ResolveEndpoint(c.service, c.region), aws::Error);
        // There is no URL to compare in a refused row, and expected is null.
        return;
    }
    EXPECT_EQ(aws::ResolveEndpoint(c.service, c.region), c.expected);
}

// Namespace-scope references keep the rows short and stay valid until the tests run.
const aws::ServiceInfo& kMetering = aws::MarketplaceMeteringService();
const aws::ServiceInfo& kSqs = aws::SqsService();

INSTANTIATE_TEST_SUITE_P(
    Cases, EndpointResolution,
    ::testing::Values(
        EndpointCase{
            "MeteringUsEast", kMetering, "us-east-1", {}, "https://metering.marketplace.us-east-1.amazonaws.com"},
        EndpointCase{"MeteringChinaNorthwest",
                     kMetering,
                     "cn-northwest-1",
                     {},
                     "https://metering.marketplace.cn-northwest-1.amazonaws.com.cn"},
        EndpointCase{"SqsChinaNorth", kSqs, "cn-north-1", {}, "https://sqs.cn-north-1.amazonaws.com.cn"},
        EndpointCase{"SqsGovCloudIsNotChina", kSqs, "us-gov-west-1", {}, "https://sqs.us-gov-west-1.amazonaws.com"},
        EndpointCase{"ServiceOverrideOnlyForItsService",
                     kMetering,
                     "cn-northwest-1",
                     {{"AWS_ENDPOINT_URL_SQS", "http://127.0.0.1:9"}},
                     "https://metering.marketplace.cn-northwest-1.amazonaws.com.cn"},
        EndpointCase{"SqsOverride",
                     kSqs,
                     "cn-northwest-1",
                     {{"AWS_ENDPOINT_URL_SQS", "http://127.0.0.1:9/"}},
                     "http://127.0.0.1:9"},
        EndpointCase{"MeteringOverrideBeatsGlobal",
                     kMetering,
                     "cn-northwest-1",
                     {{"AWS_ENDPOINT_URL", "http://127.0.0.1:1"},
                      {"AWS_ENDPOINT_URL_MARKETPLACE_METERING", "http://127.0.0.1:2"}},
                     "http://127.0.0.1:2"},
        EndpointCase{"GlobalOverride",
                     kSqs,
                     "cn-northwest-1",
                     {{"AWS_ENDPOINT_URL", "https://localhost:4566"}},
                     "https://localhost:4566"},
        EndpointCase{"OverridesIgnoredOnRequest",
                     kSqs,
                     "eu-west-1",
                     {{"AWS_ENDPOINT_URL_SQS", "http://127.0.0.1:9"}, {"AWS_IGNORE_CONFIGURED_ENDPOINT_URLS", "TRUE"}},
                     "https://sqs.eu-west-1.amazonaws.com"},
        EndpointCase{
            "OverrideMustBeHttp", kSqs, "eu-west-1", {{"AWS_ENDPOINT_URL_SQS", "file:///etc/passwd"}}, nullptr},
        EndpointCase{"RegionCannotSmuggleAHost", kSqs, "evil.example.com/x", {}, nullptr},
        EndpointCase{"RegionMustBeLowerCase", kSqs, "US-EAST-1", {}, nullptr},
        EndpointCase{"RegionMustNotBeEmpty", kSqs, "", {}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The name is AWS_ENDPOINT_URL_ plus the service's own part in capitals, with underscores between
// words. AwsEnvGuard lists the same names, so a change here has to be made there too.
TEST(EndpointOverrideVariable, FollowsTheServiceId) {
    EXPECT_EQ(aws::EndpointOverrideVariable(aws::MarketplaceMeteringService()),
              "AWS_ENDPOINT_URL_MARKETPLACE_METERING");
    EXPECT_EQ(aws::EndpointOverrideVariable(aws::SqsService()), "AWS_ENDPOINT_URL_SQS");
}

}  // namespace
