#pragma once
// The body of /api/getApiList: the API fields used as filters, the page, and the order.
#include <string>

#include "model/common/request/common.h"
#include "model/system/sys_api.h"

namespace model::system::request {

struct SearchApiParams : SysApi, common::request::PageInfo {
    std::string OrderKey;  // one of id, path, api_group, description, method; empty: by api_group
    bool Desc = false;     // descending order

    static void Describe(record::Schema<SearchApiParams>& s) {
        s.Name("SearchApiParams");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Base<SysApi>();
        s.Base<common::request::PageInfo>();
        s.Field("OrderKey", &SearchApiParams::OrderKey);
        s.Field("Desc", &SearchApiParams::Desc);
    }
};

}  // namespace model::system::request
