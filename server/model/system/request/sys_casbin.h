#pragma once
// Requests of the access-policy endpoints: a role's (path, method) rights.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/record/schema.h"

namespace model::system::request {

// One right: a path pattern and an upper-case HTTP method.
struct CasbinInfo {
    std::string Path;
    std::string Method;

    static void Describe(record::Schema<CasbinInfo>& s) {
        s.Name("CasbinInfo");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Field("Path", &CasbinInfo::Path).Column("-");
        s.Field("Method", &CasbinInfo::Method).Column("-");
    }
};

// Body of /casbin/updateCasbin and /casbin/getPolicyPathByAuthorityId.
struct CasbinInReceive {
    std::uint64_t AuthorityId = 0;
    std::vector<CasbinInfo> CasbinInfos;

    static void Describe(record::Schema<CasbinInReceive>& s) {
        s.Name("CasbinInReceive");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Field("AuthorityId", &CasbinInReceive::AuthorityId).Column("-");
        s.Nested("CasbinInfos", &CasbinInReceive::CasbinInfos).Json("casbinInfos");
    }
};

}  // namespace model::system::request
