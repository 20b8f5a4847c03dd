/*
 * Asks the global facilities for a reader on every call and keeps none here.
 */
#include "middleware/header_token.h"

#include "global/global.h"

namespace middleware {

utils::HeaderToken ConfiguredHeaderToken() {
    return utils::CurrentHeaderToken(global::Facilities());
}

}  // namespace middleware
