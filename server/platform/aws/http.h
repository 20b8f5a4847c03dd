#pragma once
// The one HTTP exchange the AWS client needs, over libcurl. Internal to the client.
#include <chrono>
#include <string>
#include <vector>

#include "platform/aws/error.h"
#include "platform/aws/sigv4.h"

namespace aws::detail {

struct HttpExchange {
    std::string method;
    std::string url;
    std::vector<Header> headers;
    std::string body;
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds timeout{60000};
};

struct HttpAnswer {
    long status = 0;
    std::vector<Header> headers;  // names as received
    std::string body;
};

// Throws TransportError when no HTTP answer arrives; any status is an answer.
HttpAnswer Perform(const HttpExchange& exchange);

class TransportError : public Error {
public:
    using Error::Error;
};

// Case-insensitive header lookup; empty when absent.
std::string FindHeader(const std::vector<Header>& headers, std::string_view name);

}  // namespace aws::detail
