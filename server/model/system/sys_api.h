#pragma once
// One callable (path, method) pair of the console: the catalogue from which a role's rights are picked. A pair is
// unique among live rows by the registry's own checks (no database constraint).
#include <string>

#include "global/do_model.h"

namespace model::system {

struct SysApi : global::DoModel {
    std::string Path;         // e.g. /user/getUserInfo
    std::string Description;  // shown to administrators
    std::string ApiGroup;
    std::string Method;  // upper case; stored as POST when left empty

    static void Describe(record::Schema<SysApi>& s) {
        s.Name("SysApi");
        s.JsonKeys(record::KeyStyle::LowerCamel);
        s.Base<global::DoModel>();
        s.Field("Path", &SysApi::Path).Comment("api路径");
        s.Field("Description", &SysApi::Description).Comment("api中文描述");
        s.Field("ApiGroup", &SysApi::ApiGroup).Comment("api组");
        s.Field("Method", &SysApi::Method).Default("POST").Comment("方法");
    }
};

}  // namespace model::system
