#include "middleware/header_token.h"

#include "global/global.h"

namespace middleware {

utils::HeaderToken ConfiguredHeaderToken() {
    return utils::HeaderToken{utils::JWT(global::Config()->jwt.signing_key), global::Log()};
}

}  // namespace middleware
