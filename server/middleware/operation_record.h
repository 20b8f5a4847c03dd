#pragma once
// The audit step of the console's changing routes: records each request and its answer.
#include "platform/http/context.h"

namespace middleware {

http::Handler OperationRecord();

}  // namespace middleware
