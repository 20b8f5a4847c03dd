#pragma once
// The check of every private route that the console's own database is open: while it is not (a server not set up
// yet, or one whose configured database start-up is still trying to reach), the request is answered "数据库不可用"
// and stops here, instead of failing in the policy step or inside a handler.
#include "platform/http/context.h"

namespace runtime {
class Facilities;
}

namespace middleware {

inline constexpr const char* kDatabaseUnavailable = "数据库不可用";

http::Handler PrimaryDatabaseCheck(const runtime::Facilities& env);

}  // namespace middleware
