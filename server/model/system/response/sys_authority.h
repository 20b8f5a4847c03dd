#pragma once
// Role bodies: the copy request (the new role and the role it copies) and the answer carrying one role.
#include <cstdint>

#include "model/system/sys_authority.h"

namespace model::system::response {

// Body of /authority/copyAuthority: the new role and the id of the role whose menus, buttons and rules it gets.
struct SysAuthorityCopyResponse {
    SysAuthority Authority;
    std::uint64_t OldAuthorityId = 0;

    static void Describe(record::Schema<SysAuthorityCopyResponse>& s) {
        s.Name("SysAuthorityCopyResponse");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Nested("Authority", &SysAuthorityCopyResponse::Authority).Json("authority");
        s.Field("OldAuthorityId", &SysAuthorityCopyResponse::OldAuthorityId).Json("oldAuthorityId");
    }
};

struct SysAuthorityResponse {
    SysAuthority Authority;

    static void Describe(record::Schema<SysAuthorityResponse>& s) {
        s.Name("SysAuthorityResponse");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Nested("Authority", &SysAuthorityResponse::Authority).Json("authority");
    }
};

}  // namespace model::system::response
