/*
 * Checks how a request handler learns who is calling. Request sends one in-process request through
 * two handlers: the first may store claims in the context, the second calls the four getters and
 * records their answers in a Seen. The getters prefer stored claims and otherwise parse the
 * x-token header, logging an error when that fails, while GetClaims goes straight to the header.
 * An ErrorLog passed along with the key lets the tests count the failed parses.
 */
#include "utils/claims.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/context.h"
#include "platform/http/engine.h"
#include "platform/log/logger.h"

namespace {

const std::string kKey = "claims-test-key";

// Error-level messages written to this log.
class ErrorLog final : public logging::Logger {
public:
    // Nothing is filtered by level here; Write does the selection, so a message is not lost
    // because a caller asked first.
    bool Enabled(logging::Level) const override { return true; }
    void Write(logging::Level level, std::string_view message, std::span<const logging::Field>,
               const std::source_location&) override {
        if (level != logging::Level::Error) return;
        std::lock_guard lock(mu_);
        lines_.emplace_back(message);
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mu_);
        // Returns a copy made under the lock, so the caller can walk it while other messages are
        // being written.
        return lines_;
    }

private:
    std::mutex mu_;
    std::vector<std::string> lines_;
};

struct Seen {
    // The starting values differ from each expected result, including the zero id and the nil
    // UUID, so a getter that never ran can't pass for one that returned nothing.
    std::uint64_t id = 123456;
    std::string uuid = "unset";
    std::uint64_t authority = 123456;
    std::optional<utils::CustomClaims> info;
};

utils::CustomClaims Claims(std::string uuid, std::uint64_t id, std::string name, std::uint64_t authority) {
    utils::CustomClaims c;
    c.UUID = std::move(uuid);
    c.ID = id;
    c.Username = std::move(name);
    c.AuthorityId = authority;
    // Uses the real clock because the getters take no time argument; a fixed date would make the
    // header tokens expire.
    c.Registered.ExpiresAt = std::time(nullptr) + 3600;
    return c;
}

// Runs one request whose handler calls every getter; `stored` (when set) is placed under "claims" first, as the token
// check does.
Seen Request(const std::optional<std::string>& token, const std::optional<utils::CustomClaims>& stored,
             const utils::HeaderToken& header) {
    // A new engine for each call lets the handlers capture this call's locals by reference; they
    // are used only while Perform runs, before the function returns.
    http::Engine engine;
    Seen seen;
    engine.GET(
        "/who",
        [&](http::Context& c) {
            if (stored) c.Set(utils::kClaimsKey, *stored);
        },
        [&](http::Context& c) {
            // Each getter is called once, so a request without stored claims and with a bad header
            // logs four failures.
            seen.id = utils::GetUserID(c, header);
            seen.uuid = utils::GetUserUuid(c, header);
            seen.authority = utils::GetUserAuthorityId(c, header);
            seen.info = utils::GetUserInfo(c, header);
        });
    http::LocalRequest request;
    request.target = "/who";
    if (token) request.headers.Add("x-token", *token);
    engine.Perform(request);
    return seen;
}

TEST(Getters, ReadStoredClaimsFirstThenTheHeaderElseZeroValues) {
    const utils::JWT jwt(kKey);
    const utils::CustomClaims in_header = Claims("11111111-2222-3333-4444-555555555555", 5, "header-user", 888);
    const utils::CustomClaims in_context = Claims("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee", 9, "stored-user", 9528);
    const std::string token = *jwt.CreateToken(in_header);
    // Same claims under a different key, so the signature alone can cause the refusal.
    const std::string foreign = *utils::JWT("someone else's key").CreateToken(in_header);

    const struct {
        const char* name;
        std::optional<std::string> token;
        std::optional<utils::CustomClaims> stored;
        std::uint64_t id;
        std::string uuid;
        std::uint64_t authority;
        std::optional<std::string> username;  // of GetUserInfo
        std::size_t logged;                   // parse failures logged (one per getter that parsed)
    } cases[] = {
        {"stored claims win over the header", token, in_context, 9, in_context.UUID, 9528, "stored-user", 0},
        {"stored claims without a header", std::nullopt, in_context, 9, in_context.UUID, 9528, "stored-user", 0},
        {"the header when nothing is stored", token, std::nullopt, 5, in_header.UUID, 888, "header-user", 0},
        {"no header", std::nullopt, std::nullopt, 0, utils::kNilUuid, 0, std::nullopt, 4},
        {"header signed with another key", foreign, std::nullopt, 0, utils::kNilUuid, 0, std::nullopt, 4},
        {"header that is no token", std::string("garbage"), std::nullopt, 0, utils::kNilUuid, 0, std::nullopt, 4},
        {"stored claims with no UUID", std::nullopt, Claims("", 1, "n", 2), 1, utils::kNilUuid, 2, "n", 0},
    };
    for (const auto& c : cases) {
        // A new log per case keeps the failure counts from adding up.
        ErrorLog log;
        const Seen seen = Request(c.token, c.stored, utils::HeaderToken{utils::JWT(kKey), log});
        EXPECT_EQ(seen.id, c.id) << c.name;
        EXPECT_EQ(seen.uuid, c.uuid) << c.name;
        EXPECT_EQ(seen.authority, c.authority) << c.name;
        // Must stop the test on a mismatch: the username below is dereferenced on the strength of
        // seen.info having a value.
        ASSERT_EQ(seen.info.has_value(), c.username.has_value()) << c.name;
        if (seen.info) {
            EXPECT_EQ(seen.info->Username, *c.username) << c.name;
        }
        const auto lines = log.Lines();
        EXPECT_EQ(lines.size(), c.logged) << c.name;
        for (const auto& line : lines) EXPECT_EQ(line, utils::kClaimsParseFailed) << c.name;
    }
}

TEST(Getters, GetClaimsReturnsTheParseResultOfTheRequestsOwnHeader) {
    const utils::CustomClaims claims = Claims("u", 77, "direct", 1);
    const std::string token = *utils::JWT(kKey).CreateToken(claims);
    const struct {
        const char* name;
        std::optional<std::string> header;
        utils::TokenError want;
    } cases[] = {
        {"valid", token, utils::TokenError::kNone},
        {"absent", std::nullopt, utils::TokenError::kMalformed},
        {"tampered", token.substr(0, token.size() - 3) + "AAA", utils::TokenError::kInvalid},
    };
    ErrorLog log;
    for (const auto& c : cases) {
        http::Engine engine;
        utils::ParsedToken parsed;
        engine.GET("/", [&](http::Context& ctx) {
            ctx.Set(utils::kClaimsKey, Claims("ignored", 1, "ignored", 1));  // GetClaims looks only at the header
            parsed = utils::GetClaims(ctx, utils::HeaderToken{utils::JWT(kKey), log});
        });
        http::LocalRequest request;
        // Spelled with capitals here and in lower case in Request, so the lookup has to ignore
        // letter case.
        if (c.header) request.headers.Add("X-Token", *c.header);
        engine.Perform(request);
        EXPECT_EQ(parsed.error, c.want) << c.name;
        if (c.want == utils::TokenError::kNone) {
            EXPECT_EQ(parsed.claims.Username, "direct");
        }
    }
}

}  // namespace
