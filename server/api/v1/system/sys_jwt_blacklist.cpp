#include "api/v1/system/sys_jwt_blacklist.h"

#include "global/global.h"
#include "model/common/response/response.h"
#include "model/system/sys_jwt_blacklist.h"
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "service/system/jwt_service.h"

namespace v1::system {

void JwtApi::JsonInBlacklist(http::Context& c) {
    model::system::JwtBlacklist record;
    record.Jwt = c.Header("x-token");
    if (auto r = service::system::JwtService().JsonInBlacklist(record); !r) {
        global::Log().Error(global::Translate("sys_user.jwtInvalidationFailed"), {{"error", r.error().message}});
        return common::response::FailWithMessage(global::Translate("sys_jwt_blacklist.jwtInvalidationFailedErr"), c);
    }
    common::response::OkWithMessage(global::Translate("sys_jwt_blacklist.jwtInvalidatedSuccess"), c);
}

}  // namespace v1::system
