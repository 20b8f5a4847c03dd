/*
 * Builds the one-line texts that AWS client failures carry, for error answers and for exchanges
 * that brought no answer.
 */
#include "platform/aws/error.h"

#include "platform/net/http_client.h"

namespace aws {
namespace {

// An empty message or request id drops out with its separator, as in "Call: Throttling (HTTP
// 400)".
std::string Describe(const std::string& operation, const std::string& type, const std::string& message, long status,
                     const std::string& request_id) {
    std::string text = operation + ": " + type;
    if (!message.empty()) text += ": " + message;
    text += " (HTTP " + std::to_string(status);
    if (!request_id.empty()) text += ", request id " + request_id;
    return text + ")";
}

}  // namespace

// Describe reads the arguments in the base initializer, which runs before the member initializers
// move from them, so the text is built from intact strings.
ServiceError::ServiceError(std::string operation, std::string type, std::string message, long status,
                           std::string request_id)
    : Error(Describe(operation, type, message, status, request_id)),
      operation_(std::move(operation)),
      type_(std::move(type)),
      message_(std::move(message)),
      status_(status),
      request_id_(std::move(request_id)) {}

}  // namespace aws

namespace aws::detail {

std::string TransportFailure(const net::HttpError& error) {
    if (error.kind == net::ErrorKind::BodyTooLarge) return error.message;
    return "HTTP request failed: " + error.message;
}

}  // namespace aws::detail
