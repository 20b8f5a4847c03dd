#include "plugin/{{snake}}/router/router.h"

#include "platform/http/engine.h"
#include "plugin/{{snake}}/api/api.h"

namespace plugin::{{snake}}::router {

void Router::InitRouter(http::RouterGroup& group) const { group.POST("run", api::Api::Run); }

}  // namespace plugin::{{snake}}::router
