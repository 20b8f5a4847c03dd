/*
 * Tracks revoked tokens in a table and a cache, and one current token per user in Redis. Revoking
 * writes the row first and the cache second; LoadAll fills the cache again from the table, and
 * IsBlacklist asks the cache alone. RenewIfDue ties the parts together: it signs a successor
 * through Codec, parses it back and, when use_multipoint is set, revokes the token stored in Redis
 * before overwriting it. Redis failures come back as error results, which the renewal logs without
 * giving up the new token.
 */
#include "service/system/jwt_service.h"

#include <chrono>
#include <exception>
#include <vector>

#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "service/stores.h"
#include "platform/cache/expiring_set.h"
#include "platform/log/logger.h"
#include "platform/redis/client.h"
#include "platform/sql/query.h"
#include "utils/duration.h"

namespace service::system {

using model::system::JwtBlacklist;

namespace {

// The client's own failures (no connection, a broken one) start with these words; a server's error reply is its own
// text.
utils::Error RedisFailure(const std::exception& e) {
    // The view points into the exception's own message, so the text is copied into the returned
    // error before the exception goes away.
    const std::string_view text = e.what();
    const bool unreachable = text.starts_with("dial tcp ") || text.starts_with("redis: ");
    return utils::Error{
        unreachable ? utils::ErrorKind::kUnavailable : utils::ErrorKind::kFailed, {}, std::string(text), {}};
}

utils::Error NoRedis() { return utils::Error{utils::ErrorKind::kUnavailable, {}, "redis: no client", {}}; }

std::int64_t NowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t FloorSeconds(std::int64_t ns) {
    constexpr std::int64_t kNs = 1000000000;
    std::int64_t s = ns / kNs;
    // Integer division truncates toward zero, so a negative remainder needs one step down:
    // -1500000000 ns gives -1 with remainder -500000000, and the result is -2.
    if (ns % kNs < 0) --s;
    return s;
}

// now + d in Unix seconds, saturated at the ends of the range.
std::int64_t UnixSecondsAfter(std::chrono::nanoseconds d) {
    std::int64_t at = 0;
    // The clock value is positive, so the sum can overflow only for a positive d. The largest
    // value then floors to 9223372036 seconds instead of wrapping into the past.
    if (__builtin_add_overflow(NowNanos(), d.count(), &at)) at = d.count() > 0 ? INT64_MAX : INT64_MIN;
    return FloorSeconds(at);
}

}  // namespace

utils::Result<void> JwtService::JsonInBlacklist(const JwtBlacklist& record) {
    auto db = env_.RequirePrimaryDB();
    JwtBlacklist row = record;
    try {
        db->Model<JwtBlacklist>().Create(row);
    } catch (const std::exception& e) {
        return utils::Failure(e.what());
    }
    // Reached only when the row was stored, so a token added here can be found again by LoadAll
    // after a restart. A failed insert returns earlier and leaves the cache unchanged.
    stores_.token_blacklist().Add(record.Jwt);
    return {};
}

bool JwtService::IsBlacklist(std::string_view jwt) { return stores_.token_blacklist().Contains(jwt); }

utils::Result<std::string> JwtService::GetRedisJWT(const std::string& user_name) {
    auto client = stores_.redis();
    if (!client) return NoRedis();
    try {
        std::optional<std::string> token = client->Get(user_name);
        if (!token) return utils::NotFound("redis: nil");
        return std::move(*token);
    } catch (const std::exception& e) {
        return RedisFailure(e);
    }
}

utils::Result<void> JwtService::SetRedisJWT(const std::string& jwt, const std::string& user_name) {
    const utils::DurationResult lifetime = utils::ParseDuration(env_.Config()->jwt.expires_time);
    if (!lifetime) return utils::Failure(lifetime.error);
    auto client = stores_.redis();
    if (!client) return NoRedis();
    // Whole milliseconds, rounded up so that a short positive lifetime still expires rather than never.
    auto ttl = std::chrono::ceil<std::chrono::milliseconds>(lifetime.value);
    try {
        client->Set(user_name, jwt, ttl);
    } catch (const std::exception& e) {
        return RedisFailure(e);
    }
    return {};
}

void JwtService::LoadAll() {
    if (auto db = env_.PrimaryDB()) LoadAll(*db);
}

void JwtService::LoadAll(sql::Database& db) {
    std::vector<std::string> tokens;
    try {
        tokens = db.Model<JwtBlacklist>().Pluck<std::string>("jwt");
    } catch (const std::exception& e) {
        env_.Log().Error("加载数据库jwt黑名单失败!", {{"error", e.what()}});
        return;
    }
    cache::ExpiringSet& revoked = stores_.token_blacklist();
    // Adds to what the cache already holds; nothing is cleared first, so tokens revoked before or
    // during the load are kept.
    for (const std::string& token : tokens) revoked.Add(token);
}

bool JwtService::RenewalDue(const utils::CustomClaims& claims) {
    std::int64_t left = 0;
    const std::int64_t now = FloorSeconds(NowNanos());
    // An expiry far in the past could wrap to a large positive remainder, so it is pinned to the
    // lowest value and reads as long expired. The comparison below is strict: with 100 seconds
    // left, a BufferTime of 200 makes the token due and a BufferTime of 100 does not.
    if (__builtin_sub_overflow(claims.Registered.ExpiresAt, now, &left)) left = INT64_MIN;
    return left < claims.BufferTime;
}

utils::JWT JwtService::Codec() const { return utils::JWT(env_.Config()->jwt, stores_.token_renewals); }

utils::ParsedToken JwtService::Parse(const std::string& token) const {
    // The signing key is enough to check a token, so this codec is built without the renewal group
    // that Codec passes on.
    return utils::JWT(env_.Config()->jwt.signing_key).ParseToken(token);
}

std::optional<JwtService::Renewal> JwtService::RenewIfDue(const std::string& old_token, utils::CustomClaims& claims) {
    if (!RenewalDue(claims)) return std::nullopt;

    auto cfg = env_.Config();
    const utils::DurationResult lifetime = utils::ParseDuration(cfg->jwt.expires_time);
    // The new expiry is set on a copy. The caller's claims change only after signing and parsing
    // have both succeeded, so each early return leaves them matching the old token.
    utils::CustomClaims renewed = claims;
    renewed.Registered.ExpiresAt = UnixSecondsAfter(lifetime.ok() ? lifetime.value : std::chrono::nanoseconds::zero());

    const utils::JWT jwt = Codec();
    utils::Result<std::string> token = jwt.CreateTokenByOldToken(old_token, renewed);
    if (!token) {
        env_.Log().Error("renew token failed", {{"error", token.error().message}});
        return std::nullopt;
    }
    // Concurrent renewals of one token may share a signing made with another caller's expiry. The
    // token is therefore parsed back, and the returned expires_at comes from its own claims.
    const utils::ParsedToken fresh = jwt.ParseToken(*token);
    if (!fresh.ok()) {
        env_.Log().Error("renew token failed", {{"error", fresh.ErrorText()}});
        return std::nullopt;
    }
    claims.Registered.ExpiresAt = renewed.Registered.ExpiresAt;
    Renewal renewal{*token, fresh.claims.Registered.ExpiresAt};

    if (cfg->system.use_multipoint) {
        const std::string& user = fresh.claims.Username;
        // The stored token must be read before SetRedisJWT overwrites it, or there would be
        // nothing left to revoke. A user without a stored token also arrives here as an error; it
        // is logged and the new token is still stored below.
        utils::Result<std::string> stored = GetRedisJWT(user);
        if (!stored) {
            env_.Log().Error("get redis jwt failed", {{"error", stored.error().message}});
        } else if (*stored != renewal.token) {
            // Tokens carry whole seconds: a renewal within the same second as the stored one yields the very same
            // text, which must not be revoked.
            JwtBlacklist revoked;
            revoked.Jwt = *stored;
            // The request goes on with its renewed token either way; a failure is only logged.
            if (auto done = JsonInBlacklist(revoked); !done)
                env_.Log().Error("renew token: revoking the stored token failed", {{"error", done.error().message}});
        }
        if (auto done = SetRedisJWT(renewal.token, user); !done)
            env_.Log().Error("renew token: storing the new token failed", {{"error", done.error().message}});
    }
    return renewal;
}

}  // namespace service::system
