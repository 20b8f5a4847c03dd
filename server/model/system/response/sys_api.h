/*
 * Wraps one API row, or a list of them, in an object with a single key, so that the answer is
 * never a bare row or array.
 */
#pragma once
// Answers of the API registry endpoints.
#include <vector>

#include "model/system/sys_api.h"

namespace model::system::response {

struct SysAPIResponse {
    SysApi Api;

    static void Describe(record::Schema<SysAPIResponse>& s) {
        s.Name("SysAPIResponse");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        // No Json() is given, so the key follows the LowerCamel style set above: Api becomes
        // "api", and renaming the member would change the answer.
        s.Nested("Api", &SysAPIResponse::Api);
    }
};

struct SysAPIListResponse {
    std::vector<SysApi> Apis;

    static void Describe(record::Schema<SysAPIListResponse>& s) {
        s.Name("SysAPIListResponse");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Nested("Apis", &SysAPIListResponse::Apis);
    }
};

}  // namespace model::system::response
