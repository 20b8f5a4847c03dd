#pragma once
// AWS Marketplace Metering: resolve a registration token to its customer, and report usage records.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/aws/json_client.h"

namespace aws {

struct ResolveCustomerResult {
    std::string customer_identifier;
    std::string product_code;
    std::string customer_aws_account_id;
    std::string raw_json;  // the answer as received
};

struct UsageRecord {
    std::chrono::system_clock::time_point timestamp;
    std::string customer_identifier;
    std::string dimension;
    std::int64_t quantity = 0;
    std::string customer_aws_account_id;  // optional; sent when not empty
};

struct UsageRecordResult {
    UsageRecord usage_record;
    std::string metering_record_id;
    std::string status;  // "Success", "CustomerNotSubscribed", "DuplicateRecord"
};

struct BatchMeterUsageResult {
    std::vector<UsageRecordResult> results;
    std::vector<UsageRecord> unprocessed_records;
    std::string raw_json;
};

// Wire forms, exposed for tests. Decoders throw Error for an answer that is not a JSON object.
std::string EncodeResolveCustomerRequest(const std::string& registration_token);
ResolveCustomerResult DecodeResolveCustomerResponse(std::string_view json);
// Throws Error without sending anything when `records` is empty: the service requires the list.
std::string EncodeBatchMeterUsageRequest(const std::string& product_code, const std::vector<UsageRecord>& records);
BatchMeterUsageResult DecodeBatchMeterUsageResponse(std::string_view json);

class MeteringClient {
public:
    explicit MeteringClient(ClientOptions options = {});

    ResolveCustomerResult ResolveCustomer(const std::string& registration_token) const;
    // At most 25 records per call (a service limit the service itself enforces).
    BatchMeterUsageResult BatchMeterUsage(const std::string& product_code,
                                          const std::vector<UsageRecord>& records) const;

    const JsonClient& json_client() const { return client_; }

private:
    JsonClient client_;
};

}  // namespace aws
