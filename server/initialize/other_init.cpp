#include "initialize/other_init.h"

#include "global/global.h"
#include "utils/duration.h"

namespace initialize {

std::string OtherInit() {
    auto cfg = global::Config();
    auto expires = utils::ParseDuration(cfg->jwt.expires_time);
    if (!expires) return expires.error;
    auto buffer = utils::ParseDuration(cfg->jwt.buffer_time);
    if (!buffer) return buffer.error;
    return {};
}

}  // namespace initialize
