#include "plugin/{{snake}}/service/service.h"

namespace plugin::{{snake}}::service {

::utils::Result<{{#hasResponse}}model::response::Response{{/hasResponse}}{{^hasResponse}}void{{/hasResponse}}> Service::Run({{#hasRequest}}const model::request::Request& request{{/hasRequest}}) const {
{{#hasRequest}}
    (void)request;
{{/hasRequest}}
{{#hasResponse}}
    return model::response::Response{};
{{/hasResponse}}
{{^hasResponse}}
    return {};
{{/hasResponse}}
}

}  // namespace plugin::{{snake}}::service
