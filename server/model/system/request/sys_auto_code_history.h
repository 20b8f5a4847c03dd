#pragma once
// Body of the generation history's roll-back: the history row and whether its table is dropped too.
#include <cstdint>

#include "platform/record/schema.h"

namespace model::system::request {

struct RollBack {
    std::int64_t ID = 0;
    bool DeleteTable = false;

    static void Describe(record::Schema<RollBack>& s) {
        s.Name("RollBack");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Field("ID", &RollBack::ID).Json("id").Form("id");
        s.Field("DeleteTable", &RollBack::DeleteTable).Json("deleteTable").Form("deleteTable");
    }
};

}  // namespace model::system::request
