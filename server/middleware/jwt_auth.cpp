#include "middleware/jwt_auth.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "model/common/response/response.h"
#include "platform/http/engine.h"
#include "service/system/jwt_service.h"
#include "service/system/user_state.h"
#include "utils/claims.h"
#include "utils/jwt.h"

namespace middleware {

namespace {

void Refuse(http::Context& c, const char* message) {
    common::response::FailWithDetailed(nlohmann::ordered_json{{"reload", true}}, message, c);
    c.Abort();
}

}  // namespace

http::Handler JWTAuth(service::system::UserStateStore& users, service::system::JwtService& jwt_service) {
    return http::NonBlocking([&users, &jwt_service](http::Context& c) {
        const std::string token = c.Header("x-token");
        if (token.empty()) return Refuse(c, kNotLoggedIn);
        if (jwt_service.IsBlacklist(token)) return Refuse(c, kTokenRevoked);

        utils::ParsedToken parsed = jwt_service.Parse(token);
        if (!parsed.ok()) {
            return Refuse(c, parsed.error == utils::TokenError::kExpired ? kTokenExpired : parsed.ErrorText());
        }
        // The user behind the token must still be live, enabled and hold the token's role. The first request of a
        // user (or the first after a change to it) reads the database: that part is left to a worker.
        std::shared_ptr<const service::system::UserState> user = users.Peek(parsed.claims.ID);
        if (!user) {
            if (c.Offload()) return;
            user = users.Get(parsed.claims.ID);
        }
        if (!user->Admits(parsed.claims.AuthorityId)) return Refuse(c, kTokenRevoked);

        // Renewing signs a token and may call Redis: that part is left to a worker.
        if (service::system::JwtService::RenewalDue(parsed.claims) && c.Offload()) return;
        if (auto renewed = jwt_service.RenewIfDue(token, parsed.claims)) {
            c.SetHeader("new-token", renewed->token);
            c.SetHeader("new-expires-at", std::to_string(renewed->expires_at));
        }
        c.Set(utils::kClaimsKey, std::move(parsed.claims));
    });
}

}  // namespace middleware
