#include "utils/jwt.h"

#include <openssl/crypto.h>

#include <chrono>
#include <exception>
#include <string>
#include <type_traits>
#include <variant>

#include "platform/crypto/base64.h"
#include "platform/crypto/hmac.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/sync/single_flight.h"
#include "utils/duration.h"

namespace utils {

namespace {

// The header every token carries, {"alg":"HS256","typ":"JWT"}, already encoded.
constexpr std::string_view kHeaderPart = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9";
// A token is accepted from this many seconds before its issue (clocks of several servers differ).
constexpr std::int64_t kNotBeforeLeeway = 1000;

// ---- the claims of the payload ------------------------------------------------------------------------------------

// One member of the payload: its JSON name and the field that holds it. The registered claims (the last seven) are
// left out of the payload when empty or zero.
struct Claim {
    std::string_view key;  // the name as written, quoted and followed by ':'
    std::variant<std::string BaseClaims::*, std::uint64_t BaseClaims::*, std::int64_t CustomClaims::*,
                 std::string RegisteredClaims::*, std::int64_t RegisteredClaims::*>
        field;

    constexpr std::string_view name() const { return key.substr(1, key.size() - 3); }
};

// The payload in the order it is written; the reader looks names up here too.
constexpr Claim kClaims[] = {
    {R"("UUID":)", &BaseClaims::UUID},
    {R"("ID":)", &BaseClaims::ID},
    {R"("Username":)", &BaseClaims::Username},
    {R"("NickName":)", &BaseClaims::NickName},
    {R"("AuthorityId":)", &BaseClaims::AuthorityId},
    {R"("BufferTime":)", &CustomClaims::BufferTime},
    {R"("aud":)", &RegisteredClaims::Audience},
    {R"("exp":)", &RegisteredClaims::ExpiresAt},
    {R"("jti":)", &RegisteredClaims::ID},
    {R"("iat":)", &RegisteredClaims::IssuedAt},
    {R"("iss":)", &RegisteredClaims::Issuer},
    {R"("nbf":)", &RegisteredClaims::NotBefore},
    {R"("sub":)", &RegisteredClaims::Subject},
};
constexpr std::size_t kClaimCount = std::size(kClaims);

template <class Member>
struct OwnerOf;
template <class T, class C>
struct OwnerOf<T C::*> {
    using type = C;
};

// Calls `f(field, registered)` with a reference to the field of `claim` in `claims` (const or not).
template <class Claims, class F>
decltype(auto) WithField(Claims& claims, const Claim& claim, F&& f) {
    return std::visit(
        [&](auto member) -> decltype(auto) {
            using Owner = typename OwnerOf<decltype(member)>::type;
            if constexpr (std::is_same_v<Owner, RegisteredClaims>)
                return f(claims.Registered.*member, true);
            else
                return f(claims.*member, false);
        },
        claim.field);
}

void AppendClaims(std::string& out, const CustomClaims& claims) {
    char sep = '{';
    for (const Claim& claim : kClaims) {
        WithField(claims, claim, [&](const auto& value, bool registered) {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, std::string>) {
                if (registered && value.empty()) return;
            } else {
                if (registered && value == 0) return;
            }
            out.push_back(sep);
            sep = ',';
            out.append(claim.key);
            if constexpr (std::is_same_v<V, std::string>)
                jsonw::AppendString(out, value);
            else if constexpr (std::is_same_v<V, std::uint64_t>)
                jsonw::AppendUint(out, value);
            else
                jsonw::AppendInt(out, value);
        });
    }
    out.push_back('}');
}

// Reads the claims' members into `c`; unknown members are checked and skipped, a null leaves a field as it was, a
// member of the wrong JSON type fails.
bool ReadClaims(std::string_view json, CustomClaims& c) {
    jsonr::Reader r(json);
    // Tokens this codec wrote name the claims in table order: the search starts after the last match.
    std::size_t next = 0;
    const bool ok = r.Object([&](std::string_view name) {
        for (std::size_t k = 0; k < kClaimCount; ++k) {
            const std::size_t i = (next + k) % kClaimCount;
            if (kClaims[i].name() != name) continue;
            next = i + 1;
            return WithField(c, kClaims[i], [&](auto& value, bool) {
                using V = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<V, std::string>)
                    return r.StringOrNull(value);
                else if constexpr (std::is_same_v<V, std::uint64_t>)
                    return r.Uint64OrNull(value);
                else
                    return r.Int64OrNull(value);
            });
        }
        return r.Skip();
    });
    return ok && r.AtEnd();
}

// The header's "alg": set to the text when the member is a string; `is_text` false when absent or of another type.
bool ReadHeader(std::string_view json, std::string& alg, bool& is_text) {
    jsonr::Reader r(json);
    is_text = false;
    const bool ok = r.Object([&](std::string_view name) {
        if (name != "alg") return r.Skip();
        if (r.Peek() == '"') {
            alg.clear();
            is_text = true;
            return r.String(&alg);
        }
        is_text = false;
        return r.Skip();
    });
    return ok && r.AtEnd();
}

// Algorithm names a verifier knows. Only the HMAC ones can verify with a shared key; the others are recognised (and
// fail verification) rather than rejected as unknown.
bool KnownAlgorithm(std::string_view alg) {
    static constexpr std::string_view kKnown[] = {"HS256", "HS384", "HS512", "RS256", "RS384", "RS512", "ES256",
                                                  "ES384", "ES512", "PS256", "PS384", "PS512", "EdDSA", "none"};
    for (auto k : kKnown)
        if (k == alg) return true;
    return false;
}

// ---- time ---------------------------------------------------------------------------------------------------------

std::int64_t FloorSeconds(std::int64_t ns) {
    constexpr std::int64_t kNs = 1000000000;
    std::int64_t s = ns / kNs;
    if (ns % kNs < 0) --s;
    return s;
}

std::int64_t NowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return b > 0 ? INT64_MAX : INT64_MIN;
}

// A signing failure carried through the single-flight group to every caller that shares it.
struct SignFailure : std::exception {
    explicit SignFailure(Error e) : error(std::move(e)) {}
    const char* what() const noexcept override { return "token signing failed"; }
    Error error;
};

}  // namespace

const char* TokenErrorText(TokenError e) {
    switch (e) {
        case TokenError::kNone:
            return "";
        case TokenError::kMalformed:
            return "That's not even a token";
        case TokenError::kExpired:
            return "Token is expired";
        case TokenError::kNotValidYet:
            return "Token not active yet";
        case TokenError::kInvalid:
            return "Couldn't handle this token:";
    }
    return "Couldn't handle this token:";
}

std::string ClaimsJson(const CustomClaims& c) {
    std::string out;
    out.reserve(160 + c.UUID.size() + c.Username.size() + c.NickName.size() + c.Registered.Issuer.size());
    AppendClaims(out, c);
    return out;
}

JWT::JWT(std::string signing_key) : key_(std::move(signing_key)) {}

JWT::JWT(const config::JWT& section, concurrency::SingleFlight<std::string>& renewals)
    : key_(section.signing_key), issuer_(section.issuer), renewals_(&renewals) {
    if (const DurationResult buffer = ParseDuration(section.buffer_time); buffer.ok()) buffer_ = buffer.value;
    if (const DurationResult expires = ParseDuration(section.expires_time); expires.ok()) expires_ = expires.value;
}

CustomClaims JWT::CreateClaims(const BaseClaims& base) const {
    CustomClaims c;
    static_cast<BaseClaims&>(c) = base;
    c.BufferTime = std::chrono::duration_cast<std::chrono::seconds>(buffer_).count();
    c.Registered.NotBefore = FloorSeconds(NowNanos()) - kNotBeforeLeeway;
    c.Registered.ExpiresAt = FloorSeconds(SaturatingAdd(NowNanos(), expires_.count()));
    c.Registered.Issuer = issuer_;
    return c;
}

Result<std::string> JWT::CreateToken(const CustomClaims& claims) const {
    if (key_.empty()) return Failure("jwt: the signing key is empty");
    const std::string payload = ClaimsJson(claims);
    std::string token;
    token.reserve(kHeaderPart.size() + payload.size() * 4 / 3 + 50);
    token.append(kHeaderPart);
    token.push_back('.');
    crypto::AppendBase64Url(token, payload);
    unsigned char mac[crypto::kMaxHmacSize];
    const std::size_t len = crypto::Hmac(crypto::HmacDigest::kSha256, key_, token, mac);
    if (len == 0) return Failure("jwt: HMAC-SHA256 failed");
    token.push_back('.');
    crypto::AppendBase64Url(token, std::string_view(reinterpret_cast<const char*>(mac), len));
    return token;
}

Result<std::string> JWT::CreateTokenByOldToken(const std::string& old_token, const CustomClaims& claims) const {
    if (!renewals_) return CreateToken(claims);
    try {
        return renewals_->Do("JWT:" + old_token, [&] {
            Result<std::string> token = CreateToken(claims);
            if (!token) throw SignFailure(token.error());
            return std::move(token).value();
        });
    } catch (const SignFailure& e) {
        return e.error;
    }
}

ParsedToken JWT::ParseToken(std::string_view token) const { return ParseTokenAt(token, FloorSeconds(NowNanos())); }

ParsedToken JWT::ParseTokenAt(std::string_view token, std::int64_t now) const {
    ParsedToken out;
    auto fail = [&](TokenError e) {
        out.error = e;
        return out;
    };
    const std::size_t dot1 = token.find('.');
    if (dot1 == std::string_view::npos) return fail(TokenError::kMalformed);
    const std::size_t dot2 = token.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos)
        return fail(TokenError::kMalformed);

    std::string buf;
    std::string alg;
    bool alg_is_text = false;
    if (token.substr(0, dot1) == kHeaderPart) {
        alg = "HS256";  // the header this codec writes: nothing to decode
        alg_is_text = true;
    } else if (!crypto::Base64UrlDecode(token.substr(0, dot1), buf) || !ReadHeader(buf, alg, alg_is_text)) {
        return fail(TokenError::kMalformed);
    }
    if (!crypto::Base64UrlDecode(token.substr(dot1 + 1, dot2 - dot1 - 1), buf) || !ReadClaims(buf, out.claims))
        return fail(TokenError::kMalformed);
    // No algorithm to verify with: nothing else is looked at.
    if (!alg_is_text || !KnownAlgorithm(alg)) return fail(TokenError::kInvalid);

    const RegisteredClaims& g = out.claims.Registered;
    if (g.ExpiresAt != 0 && now >= g.ExpiresAt) return fail(TokenError::kExpired);
    if (g.NotBefore != 0 && now < g.NotBefore) return fail(TokenError::kNotValidYet);
    if (g.IssuedAt != 0 && now < g.IssuedAt) return fail(TokenError::kInvalid);

    crypto::HmacDigest digest;
    if (alg == "HS256")
        digest = crypto::HmacDigest::kSha256;
    else if (alg == "HS384")
        digest = crypto::HmacDigest::kSha384;
    else if (alg == "HS512")
        digest = crypto::HmacDigest::kSha512;
    else
        return fail(TokenError::kInvalid);  // "none" and the public-key algorithms cannot verify with a shared key
    if (key_.empty()) return fail(TokenError::kInvalid);
    if (!crypto::Base64UrlDecode(token.substr(dot2 + 1), buf)) return fail(TokenError::kInvalid);
    unsigned char mac[crypto::kMaxHmacSize];
    const std::size_t len = crypto::Hmac(digest, key_, token.substr(0, dot2), mac);
    if (len == 0 || buf.size() != len || CRYPTO_memcmp(buf.data(), mac, len) != 0) return fail(TokenError::kInvalid);
    return out;
}

}  // namespace utils
