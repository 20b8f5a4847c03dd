#include "initialize/other_init.h"

#include <memory>

#include "global/global.h"
#include "platform/cache/expiring_set.h"
#include "utils/duration.h"

namespace initialize {

std::string OtherInit() {
    auto cfg = global::Config();
    auto expires = utils::ParseDuration(cfg->jwt.expires_time);
    if (!expires) return expires.error;
    auto buffer = utils::ParseDuration(cfg->jwt.buffer_time);
    if (!buffer) return buffer.error;
    // A revoked token must stay refused for as long as it could otherwise be used: the token lifetime.
    global::SetTokenBlacklistCache(std::make_shared<cache::ExpiringSet>(expires.value));
    return {};
}

}  // namespace initialize
