#pragma once
// What the {{plugName}} plug-in's route reads from its request.
{{#hasRequest}}
#include <cstdint>
#include <string>

#include "platform/record/schema.h"

namespace plugin::{{snake}}::model::request {

struct Request {
{{#request}}
    {{type}} {{key}}{};  // {{desc}}
{{/request}}

    static void Describe(::record::Schema<Request>& s) {
        s.Name("{{plugName}}Request");
        s.JsonKeys(::record::KeyStyle::LowerCamel).Columns(::record::KeyStyle::None);
{{#request}}
        s.Field("{{key}}", &Request::{{key}}).Column("-");
{{/request}}
    }
};

}  // namespace plugin::{{snake}}::model::request
{{/hasRequest}}
