#pragma once
// Failures of the AWS client. Texts never carry secret keys, session tokens or signatures.
#include <cstddef>
#include <stdexcept>
#include <string>

namespace net {
struct HttpError;
}

namespace aws {

// Any failure: transport, credentials, configuration, invalid input, unreadable answer.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No usable credentials, or a credentials source that is configured but broken.
class CredentialsError : public Error {
public:
    using Error::Error;
};

// The service answered with an error.
class ServiceError : public Error {
public:
    ServiceError(std::string operation, std::string type, std::string message, long status, std::string request_id);

    const std::string& operation() const { return operation_; }
    // The error code without its namespace ("InvalidTokenException", not "com.amazon...#InvalidTokenException").
    const std::string& type() const { return type_; }
    const std::string& message() const { return message_; }
    long status() const { return status_; }
    const std::string& request_id() const { return request_id_; }

private:
    std::string operation_, type_, message_;
    long status_;
    std::string request_id_;
};

}  // namespace aws

namespace aws::detail {

// The most an answer body of any AWS service may hold.
inline constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;

// Why an exchange brought no answer, in the words of the client's errors.
std::string TransportFailure(const net::HttpError& error);

}  // namespace aws::detail
