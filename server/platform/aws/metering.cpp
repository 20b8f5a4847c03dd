/*
 * Translates between the metering types and the JSON text that JsonClient carries. Each operation
 * of MeteringClient encodes its arguments, passes the text to Call under the operation's name, and
 * decodes the answer; the encoders and decoders hold no state. Decoding is lenient below the top
 * level: a missing or mistyped field leaves an empty or default value instead of an error, so
 * callers that depend on a field must check it.
 */
#include "platform/aws/metering.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace aws {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::system_clock;

// Parsing runs without exceptions and bad text yields a discarded value, so the object test
// catches it along with arrays and scalars.
json Parse(std::string_view text, const char* operation) {
    json doc = json::parse(text.begin(), text.end(), nullptr, false);
    if (!doc.is_object()) throw Error(std::string(operation) + ": the answer is not a JSON object");
    return doc;
}

std::string Text(const json& doc, const char* key) {
    auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Timestamps travel as seconds since the epoch, with milliseconds when there are any.
json EncodeTime(Clock::time_point t) {
    // Anything finer than a millisecond is cut off. 1500 ms goes out as 1.5 and 2000 ms as the
    // integer 2.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    if (ms % 1000 == 0) return ms / 1000;
    return static_cast<double>(ms) / 1000.0;
}

Clock::time_point DecodeTime(const json& value) {
    if (!value.is_number()) return {};
    // Rounded, not truncated, because a decimal fraction is seldom exact in a double and the
    // product can land just below the whole millisecond.
    auto ms = static_cast<long long>(std::llround(value.get<double>() * 1000.0));
    return Clock::time_point(std::chrono::milliseconds(ms));
}

UsageRecord DecodeRecord(const json& doc) {
    UsageRecord r;
    if (!doc.is_object()) return r;
    if (auto it = doc.find("Timestamp"); it != doc.end()) r.timestamp = DecodeTime(*it);
    r.customer_identifier = Text(doc, "CustomerIdentifier");
    r.dimension = Text(doc, "Dimension");
    // A number written as 5.0 is not an integer to the parser and leaves the quantity at 0.
    if (auto it = doc.find("Quantity"); it != doc.end() && it->is_number_integer()) r.quantity = it->get<int64_t>();
    r.customer_aws_account_id = Text(doc, "CustomerAWSAccountId");
    return r;
}

}  // namespace

std::string EncodeResolveCustomerRequest(const std::string& registration_token) {
    // The replace handler puts U+FFFD for invalid UTF-8, where dump would otherwise throw the
    // library's own exception type.
    return json{{"RegistrationToken", registration_token}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

ResolveCustomerResult DecodeResolveCustomerResponse(std::string_view text) {
    json doc = Parse(text, "ResolveCustomer");
    ResolveCustomerResult r;
    r.customer_identifier = Text(doc, "CustomerIdentifier");
    r.product_code = Text(doc, "ProductCode");
    r.customer_aws_account_id = Text(doc, "CustomerAWSAccountId");
    r.raw_json = std::string(text);
    return r;
}

std::string EncodeBatchMeterUsageRequest(const std::string& product_code, const std::vector<UsageRecord>& records) {
    if (records.empty()) {
        throw Error("BatchMeterUsage: invalid input: missing required field UsageRecords (the list is empty)");
    }
    json list = json::array();
    for (const auto& r : records) {
        json item = {{"Timestamp", EncodeTime(r.timestamp)},
                     {"CustomerIdentifier", r.customer_identifier},
                     {"Dimension", r.dimension},
                     {"Quantity", r.quantity}};
        if (!r.customer_aws_account_id.empty()) item["CustomerAWSAccountId"] = r.customer_aws_account_id;
        list.push_back(std::move(item));
    }
    return json{{"UsageRecords", std::move(list)}, {"ProductCode", product_code}}.dump(-1, ' ', false,
                                                                                       json::error_handler_t::replace);
}

// A success status can still come with records the service did not process: they land in
// unprocessed_records and are not sent again here, so the caller must look at that list.
BatchMeterUsageResult DecodeBatchMeterUsageResponse(std::string_view text) {
    json doc = Parse(text, "BatchMeterUsage");
    BatchMeterUsageResult r;
    if (auto it = doc.find("Results"); it != doc.end() && it->is_array()) {
        for (const auto& item : *it) {
            // Entries of the wrong type are dropped here, while in UnprocessedRecords such an
            // entry becomes a default UsageRecord, so that list keeps its length.
            if (!item.is_object()) continue;
            UsageRecordResult result;
            if (auto rec = item.find("UsageRecord"); rec != item.end()) result.usage_record = DecodeRecord(*rec);
            result.metering_record_id = Text(item, "MeteringRecordId");
            result.status = Text(item, "Status");
            r.results.push_back(std::move(result));
        }
    }
    if (auto it = doc.find("UnprocessedRecords"); it != doc.end() && it->is_array()) {
        for (const auto& item : *it) r.unprocessed_records.push_back(DecodeRecord(item));
    }
    r.raw_json = std::string(text);
    return r;
}

MeteringClient::MeteringClient(ClientOptions options) : client_(MarketplaceMeteringService(), std::move(options)) {}

ResolveCustomerResult MeteringClient::ResolveCustomer(const std::string& registration_token) const {
    return DecodeResolveCustomerResponse(
        client_.Call("ResolveCustomer", EncodeResolveCustomerRequest(registration_token)));
}

BatchMeterUsageResult MeteringClient::BatchMeterUsage(const std::string& product_code,
                                                      const std::vector<UsageRecord>& records) const {
    return DecodeBatchMeterUsageResponse(
        client_.Call("BatchMeterUsage", EncodeBatchMeterUsageRequest(product_code, records)));
}

}  // namespace aws
