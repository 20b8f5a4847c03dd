#pragma once
// JwtApi: the console's log-out.
namespace http {
class Context;
}

namespace v1::system {

struct JwtApi {
    // POST /jwt/jsonInBlacklist: revokes the request's own x-token (no body). The token is refused at once.
    static void JsonInBlacklist(http::Context& c);
};

}  // namespace v1::system
