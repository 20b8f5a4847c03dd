#pragma once
// A step for engines that tests build without the token check: it stores the claims of a console user acting as a
// role, where the token check would store those of the signed-in user, so handlers that act for their caller have
// one.
#include <cstdint>
#include <functional>

#include "platform/http/context.h"
#include "utils/claims.h"
#include "utils/jwt.h"

namespace testsupport {

// `role` is asked on every request, so a test may change who acts between its calls.
inline http::Handler ActAs(std::function<std::uint64_t()> role) {
    return [role = std::move(role)](http::Context& c) {
        utils::CustomClaims claims;
        claims.ID = 1;
        claims.Username = "tester";
        claims.AuthorityId = role();
        c.Set(utils::kClaimsKey, claims);
    };
}

inline http::Handler ActAs(std::uint64_t role) {
    return ActAs([role] { return role; });
}

}  // namespace testsupport
