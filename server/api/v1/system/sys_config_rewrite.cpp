// Handler of the configuration rewrite: points the configuration file at a new cluster. Reached only through the
// service-key guard: it rewrites the whole file, credentials and signing key included.
#include <nlohmann/json.hpp>

#include "api/v1/system/base_api.h"
#include "model/common/response/response.h"
#include "model/system/request/sys_config.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "service/system/config_rewrite_service.h"

namespace v1::system {

void BaseApi::UpdateConfig(http::Context& c) {
    model::system::request::UserConfig rq;
    nlohmann::json body;
    if (std::string err = c.BindJSON(body); !err.empty()) return common::response::FailWithMessage(err, c);
    try {
        binding::FromJson(body, rq);
    } catch (const binding::DecodeError& e) {
        return common::response::FailWithMessage(e.what(), c);
    }
    auto r = service::system::ConfigRewriteService().UpdateConfig(rq);
    if (!r) return common::response::FailWithMessage(r.error().message, c);
    common::response::Result(200, nlohmann::ordered_json("成功"), "成功", c);
}

}  // namespace v1::system
