#pragma once
// The {{plugName}} plug-in's work, apart from HTTP.
{{#hasRequest}}
#include "plugin/{{snake}}/model/request/request.h"
{{/hasRequest}}
{{#hasResponse}}
#include "plugin/{{snake}}/model/response/response.h"
{{/hasResponse}}
#include "utils/result.h"

namespace plugin::{{snake}}::service {

class Service {
public:
    // The plug-in's operation: fill in what it does.
    ::utils::Result<{{#hasResponse}}model::response::Response{{/hasResponse}}{{^hasResponse}}void{{/hasResponse}}> Run({{#hasRequest}}const model::request::Request& request{{/hasRequest}}) const;
};

}  // namespace plugin::{{snake}}::service
