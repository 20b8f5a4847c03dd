#pragma once
// The console user of a request, from the claims its token carries. The token check stores the parsed claims in the
// request context under kClaimsKey; each getter reads them from there and otherwise parses the request's own x-token
// header with the given HeaderToken (logging the failure) and yields a zero value when that fails.
#include <cstdint>
#include <optional>
#include <string>

#include "utils/jwt.h"

namespace http {
class Context;
}
namespace logging {
class Logger;
}
namespace runtime {
class Facilities;
}

namespace utils {

inline constexpr const char* kClaimsKey = "claims";
inline constexpr const char* kNilUuid = "00000000-0000-0000-0000-000000000000";
// Logged at error level when a request's token cannot be parsed.
inline constexpr const char* kClaimsParseFailed =
    "从Context中获取从jwt解析信息失败, 请检查请求头是否存在x-token且claims是否为规定结构";

// How a request's own x-token header is read: verified by `jwt`, a failure logged to `log`.
struct HeaderToken {
    JWT jwt;
    logging::Logger& log;
};

// Parses the request's x-token header; on failure logs kClaimsParseFailed.
ParsedToken GetClaims(const http::Context& c, const HeaderToken& header);

std::uint64_t GetUserID(const http::Context& c, const HeaderToken& header);           // 0 when unknown
std::string GetUserUuid(const http::Context& c, const HeaderToken& header);           // kNilUuid when unknown or empty
std::uint64_t GetUserAuthorityId(const http::Context& c, const HeaderToken& header);  // 0 when unknown
std::optional<CustomClaims> GetUserInfo(const http::Context& c, const HeaderToken& header);

// The same with the header read by the current configuration's signing key and the facilities' logger; the key is
// only looked at when the token check stored no claims.
HeaderToken CurrentHeaderToken(const runtime::Facilities& env);
std::uint64_t GetUserID(const http::Context& c, const runtime::Facilities& env);
std::string GetUserUuid(const http::Context& c, const runtime::Facilities& env);
std::uint64_t GetUserAuthorityId(const http::Context& c, const runtime::Facilities& env);
std::optional<CustomClaims> GetUserInfo(const http::Context& c, const runtime::Facilities& env);

}  // namespace utils
