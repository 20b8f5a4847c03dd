#include "middleware/casbin_rbac.h"

#include <charconv>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/server.h"
#include "runtime/facilities.h"
#include "model/common/response/response.h"
#include "platform/http/engine.h"
#include "service/system/casbin_service.h"
#include "utils/claims.h"
#include "utils/jwt.h"

namespace middleware {

namespace {

// The role of the caller: the claims the token check stored, or the request's own token parsed again.
bool CallerRole(const runtime::Facilities& env, const http::Context& c, std::uint64_t& role) {
    if (const auto* claims = c.Get<utils::CustomClaims>(utils::kClaimsKey)) {
        role = claims->AuthorityId;
        return true;
    }
    utils::ParsedToken parsed = utils::GetClaims(c, utils::CurrentHeaderToken(env));
    if (!parsed.ok()) return false;
    role = parsed.claims.AuthorityId;
    return true;
}

}  // namespace

http::Handler CasbinHandler(const runtime::Facilities& env, service::system::CasbinService& policy) {
    return http::NonBlocking([&env, &policy](http::Context& c) {
        if (env.Config()->system.env == "develop") return;
        // The first check loads the rules from the database: a worker does that.
        if (!policy.Loaded() && c.Offload()) return;
        std::uint64_t role = 0;
        bool allowed = false;
        if (CallerRole(env, c, role)) {
            char subject[24];
            auto end = std::to_chars(subject, subject + sizeof subject, role).ptr;
            // The path the router matched (percent escapes decoded), so the rule decides on the route that runs.
            allowed = policy.Enforce(std::string_view(subject, end - subject), c.Path(), c.Method());
        }
        if (!allowed) {
            common::response::FailWithDetailed(nlohmann::ordered_json::object(), kPermissionDenied, c);
            c.Abort();
        }
    });
}

}  // namespace middleware
