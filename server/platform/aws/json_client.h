#pragma once
// A client for services speaking the AWS JSON protocol (1.0 and 1.1): a signed POST to the endpoint's root with
// X-Amz-Target "<prefix>.<Operation>" and a JSON body; errors come back as JSON with "__type" and "message".
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/aws/credentials.h"
#include "platform/aws/endpoint.h"
#include "platform/aws/error.h"
#include "platform/aws/sigv4.h"

namespace aws {

struct ClientOptions {
    std::string region;                                // empty: RegionFromEnvironment()
    std::string endpoint;                              // empty: ResolveEndpoint()
    std::shared_ptr<CredentialsProvider> credentials;  // null: DefaultCredentialsProvider()
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds timeout{60000};  // whole call; long polls of SQS take up to 20 s
    int max_attempts = 0;                      // 0: AWS_MAX_ATTEMPTS, else 3; transient failures only are retried
    std::chrono::milliseconds retry_base_delay{1000};  // attempt n waits a random time below base * 2^(n-1)
};

struct PreparedRequest {
    std::string method;
    std::string url;
    std::vector<Header> headers;  // every header to send, Authorization included
    std::string body;
};

// The signed request of one operation.
PreparedRequest BuildJsonRequest(const ServiceInfo& service, const std::string& endpoint, const std::string& region,
                                 std::string_view operation, std::string body, const Credentials& credentials,
                                 std::chrono::system_clock::time_point now);

// The error an answer with a status outside 2xx stands for. The type comes from the X-Amzn-ErrorType header, else
// the body's "__type" or "code"; the part before '#' and after ':' is dropped. The message is the body's
// "message" or "Message". An unreadable body gives type "UnknownError".
ServiceError ParseJsonError(std::string_view operation, long status, const std::vector<Header>& headers,
                            std::string_view body);

// True for errors worth another attempt: throttling, 5xx, request time-outs.
bool IsRetryable(const ServiceError& error);

class JsonClient {
public:
    // Resolves region, endpoint and credentials provider; throws Error when there is no valid region or the
    // endpoint override is malformed. Credentials are fetched at each call.
    JsonClient(ServiceInfo service, ClientOptions options);

    const std::string& region() const { return region_; }
    const std::string& endpoint() const { return endpoint_; }

    // Sends one operation with a JSON body ("{}" when empty) and returns the answer's JSON text.
    // Throws ServiceError for an error answer, CredentialsError, or Error for transport failures.
    std::string Call(std::string_view operation, const std::string& body) const;

private:
    ServiceInfo service_;
    ClientOptions options_;
    std::string region_, endpoint_;
    int max_attempts_;
};

}  // namespace aws
