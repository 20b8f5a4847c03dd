#pragma once
// {{{descriptionComment}}}: one row of table {{{table}}}.
#include <cstdint>
#include <optional>
#include <string>

#include "global/do_model.h"

namespace model::{{{package}}} {

struct {{{structName}}} : global::DoModel {
{{#fields}}
    {{{cppType}}} {{{fieldName}}};  // {{{fieldDescComment}}}
{{/fields}}

    static void Describe(record::Schema<{{{structName}}}>& s) {
        s.Name("{{{structName}}}").Table("{{{table}}}");
        s.Base<global::DoModel>();
{{#fields}}
        s.Field("{{{fieldName}}}", &{{{structName}}}::{{{fieldName}}})
            .Json("{{{fieldJson}}}")
            .Form("{{{fieldJson}}}")
            .Column("{{{columnName}}}"){{#hasSize}}
            .Size({{{size}}}){{/hasSize}}
            .Comment("{{{commentLiteral}}}");
{{/fields}}
    }
};

}  // namespace model::{{{package}}}
