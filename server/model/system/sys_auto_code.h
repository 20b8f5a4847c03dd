#pragma once
// A package: a module group that generated code is placed into.
#include <string>

#include "global/do_model.h"

namespace model::system {

struct SysAutoCode : global::DoModel {
    std::string PackageName;
    std::string Label;  // shown name
    std::string Desc;

    static void Describe(record::Schema<SysAutoCode>& s) {
        s.Name("SysAutoCode");
        s.Keys(record::KeyStyle::LowerCamel);
        s.Base<global::DoModel>();
        s.Field("PackageName", &SysAutoCode::PackageName).Comment("包名");
        s.Field("Label", &SysAutoCode::Label).Comment("展示名");
        s.Field("Desc", &SysAutoCode::Desc).Comment("描述");
    }
};

}  // namespace model::system
