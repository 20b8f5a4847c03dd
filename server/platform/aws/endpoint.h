#pragma once
// Which address a service call goes to: the endpoint override variables, else the regional endpoint of the region's
// partition.
#include <string>
#include <string_view>

namespace aws {

// What the client needs to know about one service speaking the AWS JSON protocol.
struct ServiceInfo {
    std::string service_id;       // "Marketplace Metering": names AWS_ENDPOINT_URL_MARKETPLACE_METERING
    std::string endpoint_prefix;  // "metering.marketplace" in https://metering.marketplace.<region>.amazonaws.com
    std::string signing_name;     // "aws-marketplace"
    std::string target_prefix;    // "AWSMPMeteringService", sent as X-Amz-Target "<prefix>.<Operation>"
    std::string json_version;     // "1.1": Content-Type application/x-amz-json-1.1
};

const ServiceInfo& MarketplaceMeteringService();
const ServiceInfo& SqsService();

// "amazonaws.com.cn" for the China regions (cn-*), "amazonaws.com" otherwise.
std::string DnsSuffix(std::string_view region);

// Throws Error unless the region is a plain name such as "cn-northwest-1" (lower-case letters, digits, hyphens):
// it becomes part of a host name.
void ValidateRegion(std::string_view region);

// "AWS_ENDPOINT_URL_" followed by the service id upper-cased with spaces and hyphens as underscores.
std::string EndpointOverrideVariable(const ServiceInfo& service);

// AWS_ENDPOINT_URL_<SERVICE_ID>, then AWS_ENDPOINT_URL (both ignored when AWS_IGNORE_CONFIGURED_ENDPOINT_URLS is
// "true"), else https://<endpoint_prefix>.<region>.<DnsSuffix(region)>. Throws Error for an invalid region or an
// override that is not an http(s) address.
std::string ResolveEndpoint(const ServiceInfo& service, std::string_view region);

}  // namespace aws
