#pragma once
// The service-key guard of the tenant administration endpoints: a request passes only when its header x-service-key
// equals the setting saas.service-key. With an empty setting nothing passes. A refusal answers the envelope
// {code 7, data {}, msg "服务密钥无效"} and the request touches nothing.
//
// As a middleware step:        group.POST("/base/user-update", middleware::ServiceKeyAuth(env), handler);
// Inside a handler (after deciding the request needs it):
//                              if (!middleware::RequireServiceKey(env, c)) return;
#include <functional>
#include <string_view>

namespace http {
class Context;
using Handler = std::function<void(Context&)>;
}
namespace runtime {
class Facilities;
}

namespace middleware {

inline constexpr std::string_view kServiceKeyHeader = "x-service-key";
inline constexpr std::string_view kServiceKeyRefused = "服务密钥无效";

// True when `given` equals `expected` and `expected` is not empty. The comparison takes the same time whatever
// the texts hold (digests of both compared in constant time), so a caller cannot find the key by timing.
bool ServiceKeyMatches(std::string_view given, std::string_view expected);

// True when the request carries the current saas.service-key. Writes nothing.
bool HasServiceKey(const runtime::Facilities& env, const http::Context& c);

// True when the request carries the key; otherwise writes the refusal and returns false.
bool RequireServiceKey(const runtime::Facilities& env, http::Context& c);

// Middleware step: refuses (answer, then abort) or runs the rest of the chain.
http::Handler ServiceKeyAuth(const runtime::Facilities& env);

}  // namespace middleware
