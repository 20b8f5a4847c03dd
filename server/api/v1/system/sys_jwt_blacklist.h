#pragma once
// JwtApi: the console's log-out.
#include "api/v1/answers.h"

namespace http {
class Context;
}
namespace runtime {
class Facilities;
}
namespace service::system {
class JwtService;
}  // namespace service::system

namespace v1::system {

class JwtApi {
public:
    JwtApi(const runtime::Facilities& env, service::system::JwtService& jwt)
        : env_(env), answers_(env), jwt_(jwt) {}

    // POST /jwt/jsonInBlacklist: revokes the request's own x-token (no body). The token is refused at once.
    void JsonInBlacklist(http::Context& c);

private:
    const runtime::Facilities& env_;
    Answers answers_;
    service::system::JwtService& jwt_;
};

}  // namespace v1::system
