#pragma once
// Console tokens: JSON Web Tokens signed with HMAC-SHA-256 (compact form: three base64url parts joined by dots).
//
//   utils::JWT j(config.jwt, renewals);              // the jwt configuration section, the renewal group
//   auto token = j.CreateToken(j.CreateClaims(base));
//   utils::ParsedToken p = j.ParseToken(text);
//   if (!p.ok()) refuse(p.ErrorText());
//
// Parsing verifies HS256, HS384 and HS512 with the key; "none" and every other algorithm fail. Failures are reported
// as one of four kinds, decided in this order: malformed (not three parts, a part that is not base64url, a header or
// payload that is not a JSON object, a claim of the wrong JSON type), expired, not yet valid, and anything else (bad
// signature, algorithm, issued in the future). The time claims are tested before the signature, so a token that is
// both expired and badly signed reports "expired"; either way it is refused.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/jwt.h"
#include "utils/result.h"

namespace concurrency {
template <class T>
class SingleFlight;
}

namespace utils {

struct BaseClaims {
    std::string UUID;  // the user's UUID, canonical text
    std::uint64_t ID = 0;
    std::string Username;
    std::string NickName;
    std::uint64_t AuthorityId = 0;
};

// JSON names aud exp jti iat iss nbf sub; empty texts and zero times are left out of the payload and count as absent.
struct RegisteredClaims {
    std::string Audience;
    std::int64_t ExpiresAt = 0;
    std::string ID;
    std::int64_t IssuedAt = 0;
    std::string Issuer;
    std::int64_t NotBefore = 0;
    std::string Subject;
};

// The payload, in this member order: UUID ID Username NickName AuthorityId BufferTime aud exp jti iat iss nbf sub.
struct CustomClaims : BaseClaims {
    std::int64_t BufferTime = 0;  // renewal window in whole seconds
    RegisteredClaims Registered;
};

enum class TokenError { kNone, kMalformed, kExpired, kNotValidYet, kInvalid };

// "That's not even a token", "Token is expired", "Token not active yet", "Couldn't handle this token:"; "" for kNone.
const char* TokenErrorText(TokenError e);

struct ParsedToken {
    CustomClaims claims;  // the decoded claims; meaningful only when ok()
    TokenError error = TokenError::kNone;

    bool ok() const { return error == TokenError::kNone; }
    const char* ErrorText() const { return TokenErrorText(error); }
};

class JWT {
public:
    // Verifies and signs with `signing_key`. CreateClaims then sets no issuer and zero durations, and
    // CreateTokenByOldToken signs without sharing.
    explicit JWT(std::string signing_key);
    // The jwt configuration section (key, lifetimes, issuer); renewals of one old token share one signing through
    // `renewals`, which must outlive this JWT.
    JWT(const config::JWT& section, concurrency::SingleFlight<std::string>& renewals);

    // The base claims with BufferTime (buffer-time, whole seconds), nbf (now - 1000), exp (now + expires-time) and
    // iss (issuer). Durations that do not parse count as zero (start-up refuses them).
    CustomClaims CreateClaims(const BaseClaims& base) const;
    // Signs with HS256. Fails only when the key is empty (a token anyone could forge is never issued) or the
    // HMAC fails.
    Result<std::string> CreateToken(const CustomClaims& claims) const;
    // CreateToken through the renewal group under "JWT:" + old token: concurrent renewals of one old token share one
    // signing and receive the same token.
    Result<std::string> CreateTokenByOldToken(const std::string& old_token, const CustomClaims& claims) const;

    // Verifies and decodes against the current time.
    ParsedToken ParseToken(std::string_view token) const;
    // The same against `now` in Unix seconds.
    ParsedToken ParseTokenAt(std::string_view token, std::int64_t now) const;

private:
    std::string key_;
    std::chrono::nanoseconds buffer_{0};
    std::chrono::nanoseconds expires_{0};
    std::string issuer_;
    concurrency::SingleFlight<std::string>* renewals_ = nullptr;
};

// The JSON text of the claims exactly as signed.
std::string ClaimsJson(const CustomClaims& claims);

}  // namespace utils
