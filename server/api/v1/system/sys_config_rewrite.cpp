// Handler of the configuration rewrite: points the configuration file at a new cluster. Reached only through the
// service-key guard: it rewrites the whole file, credentials and signing key included.
#include "api/v1/system/base_api.h"

#include <nlohmann/json.hpp>

#include "model/common/request/bind_record.h"
#include "global/global.h"
#include "model/common/response/response.h"
#include "platform/log/logger.h"
#include "model/system/request/sys_config.h"
#include "platform/http/context.h"
#include "platform/binding/json.h"
#include "service/system/config_rewrite_service.h"

namespace v1::system {

void BaseApi::UpdateConfig(http::Context& c) {
    model::system::request::UserConfig rq;
    if (auto bound = common::request::BindRecord(c, rq); !bound)
        return common::response::FailWithError(global::Log(), bound.error(), c);
    auto r = service::system::ConfigRewriteService().UpdateConfig(rq);
    if (!r) return common::response::FailWithError(global::Log(), r.error(), c);
    common::response::Result(200, nlohmann::ordered_json("成功"), "成功", c);
}

}  // namespace v1::system
