#pragma once
// Answer of /casbin/getPolicyPathByAuthorityId: a role's (path, method) rights.
#include <vector>

#include "model/system/request/sys_casbin.h"

namespace model::system::response {

struct PolicyPathResponse {
    std::vector<request::CasbinInfo> Paths;

    static void Describe(record::Schema<PolicyPathResponse>& s) {
        s.Name("PolicyPathResponse");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Nested("Paths", &PolicyPathResponse::Paths);
    }
};

}  // namespace model::system::response
