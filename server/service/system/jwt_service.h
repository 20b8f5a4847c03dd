#pragma once
// JwtService: revoked console tokens (the jwt_blacklists table of the primary database, mirrored in the process-wide
// cache that every request consults) and, in single-login mode, each user's current token in Redis.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/system/sys_jwt_blacklist.h"
#include "utils/jwt.h"
#include "utils/result.h"

namespace sql {
class Database;
}

namespace runtime {
class Facilities;
}
namespace service {
struct Stores;
}

namespace service::system {

class JwtService {
public:
    JwtService(const runtime::Facilities& env, const service::Stores& stores)
        : env_(env), stores_(stores) {}

    // The token codec of the current configuration (signing key, lifetimes, issuer), renewals shared through the
    // stores' renewal group.
    utils::JWT Codec() const;
    // Verifies and decodes a console token with the current signing key (the token check's one HMAC).
    utils::ParsedToken Parse(const std::string& token) const;

    // Inserts the row; only then adds record.Jwt to the cache with its default lifetime. Returns the database's
    // error. Throws runtime::DbNoInit when no primary database is open.
    utils::Result<void> JsonInBlacklist(const model::system::JwtBlacklist& record);
    // Whether the cache holds exactly this token text (no database access).
    bool IsBlacklist(std::string_view jwt);

    // The user's current token (Redis key = the login name). An absent key is an Error of kind kNotFound with the
    // text "redis: nil"; no Redis client is kUnavailable; a failed command is kFailed (kUnavailable when the server
    // could not be reached).
    utils::Result<std::string> GetRedisJWT(const std::string& user_name);
    // Stores the token as the user's current one, expiring after jwt.expires-time. A lifetime that does not parse is
    // returned as the error before Redis is touched.
    utils::Result<void> SetRedisJWT(const std::string& jwt, const std::string& user_name);

    // Fills the cache with every live row of the table (start-up). A failed read is logged and leaves the cache as it
    // was. Does nothing without a primary database.
    void LoadAll();
    // The same from `db`, for a primary database opened after start-up and loaded before it is installed.
    void LoadAll(sql::Database& db);

    struct Renewal {
        std::string token;        // the new token
        std::int64_t expires_at;  // its exp, Unix seconds
    };
    // For a token that parsed and is not revoked: when fewer than its BufferTime seconds remain before exp, signs a
    // new token (exp = now + jwt.expires-time, every other claim kept; concurrent renewals of one token share one
    // signing), sets claims' exp to the new expiry and returns the token. In single-login mode the user's stored
    // token is then revoked (a failed read logs "get redis jwt failed") and the new one stored. nullopt when the
    // token is not due (or signing failed: the request goes on with its old token).
    std::optional<Renewal> RenewIfDue(const std::string& old_token, utils::CustomClaims& claims);
    // Whether RenewIfDue would renew (and so sign, and perhaps call Redis).
    static bool RenewalDue(const utils::CustomClaims& claims);

private:
    const runtime::Facilities& env_;
    const service::Stores& stores_;
};

}  // namespace service::system
