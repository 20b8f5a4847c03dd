/*
 * Logs a console user out by handing the token from the request's x-token header to jwt_ for
 * blacklisting.
 */
#include "api/v1/system/sys_jwt_blacklist.h"

#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "model/common/response/response.h"
#include "model/system/sys_jwt_blacklist.h"
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "service/system/jwt_service.h"

namespace v1::system {

void JwtApi::JsonInBlacklist(http::Context& c) {
    model::system::JwtBlacklist record;
    record.Jwt = c.Header("x-token");
    if (auto r = jwt_.JsonInBlacklist(record); !r) {
        // The service's message goes to the log only; the client is refused with a message key of
        // its own.
        env_.Log().Error(env_.Translate("sys_user.jwtInvalidationFailed"), {{"error", r.error().message}});
        return answers_.Refusal(c, "sys_jwt_blacklist.jwtInvalidationFailedErr");
    }
    answers_.Ok(c, "sys_jwt_blacklist.jwtInvalidatedSuccess");
}

}  // namespace v1::system
