// Handler of the configuration rewrite: points the configuration file at a new cluster. Reached only through the
// service-key guard: it rewrites the whole file, credentials and signing key included.
#include "api/v1/system/sys_config_rewrite.h"

#include <nlohmann/json.hpp>

#include "model/common/request/bind_record.h"
#include "model/common/response/response.h"
#include "model/system/request/sys_config.h"
#include "platform/http/context.h"
#include "platform/binding/json.h"
#include "service/system/config_rewrite_service.h"

namespace v1::system {

void ConfigRewriteApi::UpdateConfig(http::Context& c) {
    model::system::request::UserConfig rq;
    if (auto bound = common::request::BindRecord(c, rq); !bound) return answers_.Failure(c, bound.error());
    auto r = config_rewrite_.UpdateConfig(rq);
    if (!r) return answers_.Failure(c, r.error());
    answers_.Coded(c, 200, nlohmann::ordered_json("成功"), "成功");
}

}  // namespace v1::system
