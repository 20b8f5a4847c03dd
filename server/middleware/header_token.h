#pragma once
// The HeaderToken that reads a request's own x-token header with the current configuration's signing key and the
// process log: what the claims getters fall back on in handlers and steps that are not built with one.
#include "utils/claims.h"

namespace middleware {

utils::HeaderToken ConfiguredHeaderToken();

}  // namespace middleware
