/*
 * Sends signed JSON operations to one AWS service and turns error answers into exceptions. The
 * JsonClient constructor settles region, endpoint, credentials provider and attempt limit once;
 * Call then loops over attempts. Each attempt takes credentials, lets BuildJsonRequest sign the
 * request for the current time, and sends it with net::Send. An answer outside 2xx goes through
 * ParseJsonError, IsRetryable judges the result, and Backoff sleeps before the next attempt.
 */
#include "platform/aws/json_client.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "platform/net/http_client.h"

namespace aws {
namespace {

// The host[:port] and path of an http(s) endpoint address.
struct EndpointParts {
    std::string authority;
    std::string path;
};

EndpointParts SplitEndpoint(const std::string& endpoint) {
    size_t scheme_end = endpoint.find("://");
    if (scheme_end == std::string::npos) throw Error("endpoint \"" + endpoint + "\" is not an absolute address");
    size_t start = scheme_end + 3;
    size_t slash = endpoint.find_first_of("/?#", start);
    EndpointParts parts;
    parts.authority = endpoint.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    parts.path = slash == std::string::npos ? "/" : endpoint.substr(slash);
    if (parts.path.find_first_of("?#") != std::string::npos) {
        throw Error("endpoint \"" + endpoint + "\" must not carry a query or fragment");
    }
    if (parts.authority.empty() || parts.authority.find('@') != std::string::npos) {
        throw Error("endpoint \"" + endpoint + "\" has no plain host");
    }
    return parts;
}

std::string StripNamespace(std::string code) {
    // The colon goes first, since the text after it may hold a '#' that rfind would take for the
    // namespace mark. "ns#SlowDown:x#y" becomes "ns#SlowDown", then "SlowDown".
    if (size_t colon = code.find(':'); colon != std::string::npos) code.resize(colon);
    if (size_t hash = code.rfind('#'); hash != std::string::npos) code.erase(0, hash + 1);
    return code;
}

int DefaultMaxAttempts() {
    if (const char* v = std::getenv("AWS_MAX_ATTEMPTS")) {
        char* end = nullptr;
        long n = std::strtol(v, &end, 10);
        // The whole value must be a number from 1 to 20; an empty value, "5x" or "50" falls back
        // to 3.
        if (end != v && *end == '\0' && n >= 1 && n <= 20) return static_cast<int>(n);
    }
    return 3;
}

// Sleeps a random time, so that clients failing together do not retry together. With a base of
// 1000 ms, attempt 3 waits up to 4000 ms; attempt 6 would allow 32000 but is held to 20000. The
// exponent stops at 10, which keeps the shift within int. Each thread has its own generator, so no
// lock is needed.
void Backoff(std::chrono::milliseconds base, int attempt) {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    const double cap = std::min<double>(20000.0, static_cast<double>(base.count()) * (1 << std::min(attempt - 1, 10)));
    std::uniform_real_distribution<double> dist(0.0, cap);
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(dist(rng))));
}

}  // namespace

PreparedRequest BuildJsonRequest(const ServiceInfo& service, const std::string& endpoint, const std::string& region,
                                 std::string_view operation, std::string body, const Credentials& credentials,
                                 std::chrono::system_clock::time_point now) {
    EndpointParts parts = SplitEndpoint(endpoint);
    // Done before signing, so the payload hash covers the bytes that are sent.
    if (body.empty()) body = "{}";

    SigningRequest to_sign;
    to_sign.method = "POST";
    to_sign.path = parts.path;
    to_sign.headers = {
        {"Host", parts.authority},
        {"Content-Type", "application/x-amz-json-" + service.json_version},
        {"X-Amz-Target", service.target_prefix + "." + std::string(operation)},
    };
    to_sign.body = body;
    SigningParams params;
    params.region = region;
    params.service = service.signing_name;
    params.time = now;
    SignedRequest signed_request = SignRequest(to_sign, credentials, params);

    PreparedRequest out;
    out.method = "POST";
    out.url = endpoint;
    // The signed path is "/" for an endpoint without one, so the sent address must end in it too.
    if (!endpoint.ends_with("/") && parts.path == "/") out.url += "/";
    out.headers = std::move(to_sign.headers);
    out.headers.insert(out.headers.end(), signed_request.added_headers.begin(), signed_request.added_headers.end());
    // Added after signing; SignRequest would leave this header out of the signature anyway.
    out.headers.emplace_back("User-Agent", "platform-aws-json-client/1.0");
    out.body = std::move(body);
    return out;
}

ServiceError ParseJsonError(std::string_view operation, long status, const std::vector<Header>& headers,
                            std::string_view body) {
    std::string type = StripNamespace(net::FindHeader(headers, "x-amzn-errortype"));
    std::string message;
    // With exceptions off, unreadable text gives a discarded value, which is not an object; the
    // type then rests on the header alone, and the status is still reported.
    auto doc = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (doc.is_object()) {
        auto text = [&](const char* key) {
            auto it = doc.find(key);
            return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        if (type.empty()) type = StripNamespace(text("__type"));
        if (type.empty()) type = StripNamespace(text("code"));
        message = text("message");
        if (message.empty()) message = text("Message");
    }
    if (type.empty()) type = "UnknownError";
    std::string request_id = net::FindHeader(headers, "x-amzn-requestid");
    if (request_id.empty()) request_id = net::FindHeader(headers, "x-amz-request-id");
    return ServiceError(std::string(operation), type, message, status, request_id);
}

// The code is tried first because throttling can come with status 400, which the status test would
// reject. Codes are compared whole, so the type must already be free of its namespace, as
// ParseJsonError leaves it.
bool IsRetryable(const ServiceError& error) {
    static const char* const kTransient[] = {"Throttling",
                                             "ThrottlingException",
                                             "ThrottledException",
                                             "RequestThrottledException",
                                             "TooManyRequestsException",
                                             "ProvisionedThroughputExceededException",
                                             "TransactionInProgressException",
                                             "RequestLimitExceeded",
                                             "BandwidthLimitExceeded",
                                             "LimitExceededException",
                                             "RequestThrottled",
                                             "SlowDown",
                                             "PriorRequestNotComplete",
                                             "EC2ThrottledException",
                                             "RequestTimeout",
                                             "RequestTimeoutException",
                                             "InternalServiceErrorException",
                                             "InternalFailure",
                                             "ServiceUnavailable"};
    for (const char* code : kTransient) {
        if (error.type() == code) return true;
    }
    return error.status() == 500 || error.status() == 502 || error.status() == 503 || error.status() == 504;
}

JsonClient::JsonClient(ServiceInfo service, ClientOptions options)
    : service_(std::move(service)), options_(std::move(options)) {
    region_ = options_.region.empty() ? RegionFromEnvironment() : options_.region;
    if (region_.empty()) throw Error("no AWS region: set one for the client or in AWS_REGION");
    ValidateRegion(region_);
    endpoint_ = options_.endpoint.empty() ? ResolveEndpoint(service_, region_) : options_.endpoint;
    // Called only for its checks, so a malformed endpoint fails here and not at the first Call.
    SplitEndpoint(endpoint_);
    if (!endpoint_.starts_with("http://") && !endpoint_.starts_with("https://")) {
        throw Error("endpoint \"" + endpoint_ + "\" is not an http:// or https:// address");
    }
    if (!options_.credentials) options_.credentials = DefaultCredentialsProvider();
    max_attempts_ = options_.max_attempts > 0 ? options_.max_attempts : DefaultMaxAttempts();
}

std::string JsonClient::Call(std::string_view operation, const std::string& body) const {
    // The loop ends only by return or throw. With a limit of three, attempts 1 and 2 may back off,
    // while attempt 3 has to return or throw.
    for (int attempt = 1;; ++attempt) {
        const bool last = attempt >= max_attempts_;
        // Taken anew for each attempt, since credentials may change during the wait and the
        // signature covers the time. An exception from Get is not retried.
        Credentials credentials = options_.credentials->Get();
        PreparedRequest request = BuildJsonRequest(service_, endpoint_, region_, operation, body, credentials,
                                                   std::chrono::system_clock::now());
        net::HttpResult answer =
            net::Send({request.method, request.url, std::move(request.headers), std::move(request.body)},
                      {detail::kMaxAnswerBytes, options_.connect_timeout, options_.timeout});
        if (!answer) {
            // A transport failure is retried whatever its kind, until the attempts run out.
            if (!last) {
                Backoff(options_.retry_base_delay, attempt);
                continue;
            }
            throw Error(std::string(operation) + ": " + detail::TransportFailure(answer.error()));
        }
        // An empty success body becomes "{}", so a decoder that expects a JSON object can read it.
        if (answer->status >= 200 && answer->status < 300) return answer->body.empty() ? "{}" : answer->body;
        ServiceError error = ParseJsonError(operation, answer->status, answer->headers, answer->body);
        if (!last && IsRetryable(error)) {
            Backoff(options_.retry_base_delay, attempt);
            continue;
        }
        throw error;
    }
}

}  // namespace aws
