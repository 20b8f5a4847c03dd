#pragma once
// What the {{plugName}} plug-in's route answers with.
{{#hasResponse}}
#include <cstdint>
#include <string>

#include "platform/record/schema.h"

namespace plugin::{{snake}}::model::response {

struct Response {
{{#response}}
    {{type}} {{key}}{};  // {{desc}}
{{/response}}

    static void Describe(::record::Schema<Response>& s) {
        s.Name("{{plugName}}Response");
        s.JsonKeys(::record::KeyStyle::LowerCamel).Columns(::record::KeyStyle::None);
{{#response}}
        s.Field("{{key}}", &Response::{{key}}).Column("-");
{{/response}}
    }
};

}  // namespace plugin::{{snake}}::model::response
{{/hasResponse}}
