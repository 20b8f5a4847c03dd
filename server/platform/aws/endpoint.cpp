/*
 * Works out the base address for calls to an AWS service. ResolveEndpoint prefers an address from
 * the environment, first the one for the service and then the general one, and otherwise builds a
 * host name from the service prefix and the region. Bad input throws Error.
 */
#include "platform/aws/endpoint.h"

#include <algorithm>
#include <cstdlib>

#include "platform/aws/error.h"

namespace aws {
namespace {

std::string Env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
}

std::string CheckedOverride(const std::string& variable) {
    std::string url = Env(variable);
    if (url.empty()) return url;
    if (!url.starts_with("http://") && !url.starts_with("https://")) {
        throw Error(variable + " must be an http:// or https:// address");
    }
    while (url.size() > 8 && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

const ServiceInfo& MarketplaceMeteringService() {
    static const ServiceInfo info{"Marketplace Metering", "metering.marketplace", "aws-marketplace",
                                  "AWSMPMeteringService", "1.1"};
    return info;
}

const ServiceInfo& SqsService() {
    static const ServiceInfo info{"SQS", "sqs", "sqs", "AmazonSQS", "1.0"};
    return info;
}

std::string DnsSuffix(std::string_view region) {
    return region.starts_with("cn-") ? "amazonaws.com.cn" : "amazonaws.com";
}

void ValidateRegion(std::string_view region) {
    // The region becomes part of a host name, so a dot or slash must not get in. "us-east-1"
    // passes, "US-East-1" does not.
    bool ok = !region.empty() && region.size() <= 63 && region.front() != '-' && region.back() != '-' &&
              std::all_of(region.begin(), region.end(),
                          [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
    if (!ok) throw Error("invalid AWS region \"" + std::string(region) + "\"");
}

std::string EndpointOverrideVariable(const ServiceInfo& service) {
    std::string name = "AWS_ENDPOINT_URL_";
    for (char c : service.service_id) {
        // An id of "Marketplace Metering" gives AWS_ENDPOINT_URL_MARKETPLACE_METERING.
        name.push_back(c == ' ' || c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return name;
}

std::string ResolveEndpoint(const ServiceInfo& service, std::string_view region) {
    std::string ignore = Env("AWS_IGNORE_CONFIGURED_ENDPOINT_URLS");
    std::transform(ignore.begin(), ignore.end(), ignore.begin(), [](unsigned char c) { return std::tolower(c); });
    // Only "true", in any letter case, turns the overrides off; "1" does not.
    if (ignore != "true") {
        if (std::string url = CheckedOverride(EndpointOverrideVariable(service)); !url.empty()) return url;
        if (std::string url = CheckedOverride("AWS_ENDPOINT_URL"); !url.empty()) return url;
    }
    // Checked only when no override applies, so a configured address works even with an empty
    // region.
    ValidateRegion(region);
    return "https://" + service.endpoint_prefix + "." + std::string(region) + "." + DnsSuffix(region);
}

}  // namespace aws
