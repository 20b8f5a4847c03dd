/*
 * Answers who is making a request by taking one field, or the whole set, from the token claims.
 * Claims already stored in the request context win; without them the request's own header is
 * parsed, and a failed parse is logged and turned into a neutral value. The getters that take a
 * HeaderToken share one template; those that take the facilities share a second one, which builds
 * a HeaderToken and hands over to the first.
 */
#include "utils/claims.h"

#include <utility>

#include "platform/http/context.h"
#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"

namespace utils {

namespace {

// The claims stored by the token check, else those of the request's own header; null when neither is usable.
template <class F>
auto FromClaims(const http::Context& c, const HeaderToken& header, F&& field) {
    if (const auto* stored = c.Get<CustomClaims>(kClaimsKey)) return std::optional(field(*stored));
    ParsedToken parsed = GetClaims(c, header);
    // The empty optional needs its type spelled out: the `auto` return type must come out the same
    // in all three returns.
    if (!parsed.ok()) return std::optional<decltype(field(parsed.claims))>();
    return std::optional(field(parsed.claims));
}

// The stored claims, else those of the header read with the current signing key.
template <class F>
auto FromClaims(const http::Context& c, const runtime::Facilities& env, F&& field) {
    // Looked up here although the other overload looks again: evaluating that call's argument
    // would already read the configuration and build a JWT.
    if (const auto* stored = c.Get<CustomClaims>(kClaimsKey)) return std::optional(field(*stored));
    return FromClaims(c, CurrentHeaderToken(env), std::forward<F>(field));
}

}  // namespace

HeaderToken CurrentHeaderToken(const runtime::Facilities& env) {
    return HeaderToken{JWT(env.Config()->jwt.signing_key), env.Log()};
}

ParsedToken GetClaims(const http::Context& c, const HeaderToken& header) {
    ParsedToken parsed = header.jwt.ParseToken(c.Header("x-token"));
    if (!parsed.ok()) header.log.Error(kClaimsParseFailed);
    return parsed;
}

std::uint64_t GetUserID(const http::Context& c, const HeaderToken& header) {
    return FromClaims(c, header, [](const CustomClaims& k) { return k.ID; }).value_or(0);
}

std::string GetUserUuid(const http::Context& c, const HeaderToken& header) {
    std::string uuid = FromClaims(c, header, [](const CustomClaims& k) { return k.UUID; }).value_or("");
    // A failed parse and claims with an empty UUID both arrive here as an empty string and leave
    // as kNilUuid.
    return uuid.empty() ? kNilUuid : uuid;
}

std::uint64_t GetUserAuthorityId(const http::Context& c, const HeaderToken& header) {
    return FromClaims(c, header, [](const CustomClaims& k) { return k.AuthorityId; }).value_or(0);
}

std::optional<CustomClaims> GetUserInfo(const http::Context& c, const HeaderToken& header) {
    return FromClaims(c, header, [](const CustomClaims& k) { return k; });
}

std::uint64_t GetUserID(const http::Context& c, const runtime::Facilities& env) {
    return FromClaims(c, env, [](const CustomClaims& k) { return k.ID; }).value_or(0);
}

std::string GetUserUuid(const http::Context& c, const runtime::Facilities& env) {
    std::string uuid = FromClaims(c, env, [](const CustomClaims& k) { return k.UUID; }).value_or("");
    return uuid.empty() ? kNilUuid : uuid;
}

std::uint64_t GetUserAuthorityId(const http::Context& c, const runtime::Facilities& env) {
    return FromClaims(c, env, [](const CustomClaims& k) { return k.AuthorityId; }).value_or(0);
}

std::optional<CustomClaims> GetUserInfo(const http::Context& c, const runtime::Facilities& env) {
    return FromClaims(c, env, [](const CustomClaims& k) { return k; });
}

}  // namespace utils
