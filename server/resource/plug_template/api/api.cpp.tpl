#include "plugin/{{snake}}/api/api.h"

#include "global/global.h"
{{#hasRequest}}
#include "model/common/request/bind_record.h"
{{/hasRequest}}
#include "model/common/response/response.h"
{{#hasResponse}}
#include "platform/binding/json.h"
{{/hasResponse}}
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "plugin/{{snake}}/service/service.h"

namespace plugin::{{snake}}::api {

void Api::Run(http::Context& c) {
{{#hasRequest}}
    model::request::Request request;
    if (auto bound = ::common::request::BindRecord(c, request); !bound)
        return ::common::response::FailWithMessage(bound.error().message, c);
    auto result = service::Service().Run(request);
{{/hasRequest}}
{{^hasRequest}}
    auto result = service::Service().Run();
{{/hasRequest}}
    if (!result) {
        const ::utils::Error& e = result.error();
        ::global::Log().Error("失败!", {{=<% %>=}}{{"error", e.text.empty() ? e.message : e.text}}<%={{ }}=%>);
        return ::common::response::FailWithMessage("失败", c);
    }
{{#hasResponse}}
    ::common::response::OkWithDetailed(::binding::ToJson(*result), "成功", c);
{{/hasResponse}}
{{^hasResponse}}
    ::common::response::OkWithMessage("成功", c);
{{/hasResponse}}
}

}  // namespace plugin::{{snake}}::api
