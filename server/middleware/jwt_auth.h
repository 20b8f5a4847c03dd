#pragma once
// The token check of every private route. The request's x-token must be present, not revoked and valid under the
// signing key; otherwise the request is answered (code 7, data {"reload": true}, the reason) and stops here. A
// token of a user that is deleted, frozen or no longer holds the token's role is answered like a revoked one (and
// never renewed). A token inside its renewal window is renewed on this very request: the answer carries new-token and
// new-expires-at. The claims (with the renewed expiry) are stored under "claims" for the later steps.
#include <memory>

#include "platform/http/context.h"

namespace service::system {
class JwtService;
class UserStateStore;
}

namespace middleware {

inline constexpr const char* kNotLoggedIn = "未登录或非法访问";
inline constexpr const char* kTokenRevoked = "您的帐户异地登陆或令牌失效";
inline constexpr const char* kTokenExpired = "授权已过期";

// Over `users`, which tells whether a token's user may still act, and `tokens`, which knows the revoked tokens and
// renews them.
http::Handler JWTAuth(service::system::UserStateStore& users, service::system::JwtService& tokens);

}  // namespace middleware
