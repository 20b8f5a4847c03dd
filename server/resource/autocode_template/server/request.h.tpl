#pragma once
// The search of {{{structName}}} rows: the record's own fields as filters, a creation-time range and a page.
#include <optional>

#include "model/common/request/common.h"
#include "model/{{{package}}}/{{{humpPackageName}}}.h"
#include "platform/record/schema.h"

namespace model::{{{package}}}::request {

struct {{{structName}}}Search : {{{structName}}}, common::request::PageInfo {
    std::optional<record::Time> StartCreatedAt;
    std::optional<record::Time> EndCreatedAt;

    static void Describe(record::Schema<{{{structName}}}Search>& s) {
        s.Name("{{{structName}}}Search");
        s.Base<{{{structName}}}>();
        s.Base<common::request::PageInfo>();
        s.Field("StartCreatedAt", &{{{structName}}}Search::StartCreatedAt).Column("-").Json("startCreatedAt").Form("startCreatedAt");
        s.Field("EndCreatedAt", &{{{structName}}}Search::EndCreatedAt).Column("-").Json("endCreatedAt").Form("endCreatedAt");
    }
};

}  // namespace model::{{{package}}}::request
