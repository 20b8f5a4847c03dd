#pragma once
// Body of the button-rights endpoints: a role, one of its menus and the buttons selected on it.
#include <cstdint>
#include <vector>

#include "platform/record/schema.h"

namespace model::system::request {

struct SysAuthorityBtnReq {
    std::uint64_t MenuID = 0;
    std::uint64_t AuthorityId = 0;
    std::vector<std::uint64_t> Selected;

    static void Describe(record::Schema<SysAuthorityBtnReq>& s) {
        s.Name("SysAuthorityBtnReq");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Field("MenuID", &SysAuthorityBtnReq::MenuID).Json("menuID");
        s.Field("AuthorityId", &SysAuthorityBtnReq::AuthorityId).Json("authorityId");
        s.Field("Selected", &SysAuthorityBtnReq::Selected).Json("selected");
    }
};

}  // namespace model::system::request
