#pragma once
// Answer of /authorityBtn/getAuthorityBtn: the button ids a role holds on a menu.
#include <cstdint>
#include <vector>

#include "platform/record/schema.h"

namespace model::system::response {

struct SysAuthorityBtnRes {
    std::vector<std::uint64_t> Selected;

    static void Describe(record::Schema<SysAuthorityBtnRes>& s) {
        s.Name("SysAuthorityBtnRes");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Field("Selected", &SysAuthorityBtnRes::Selected).Json("selected");
    }
};

}  // namespace model::system::response
