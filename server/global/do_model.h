#pragma once
// The common head of most records: an auto-increment id, creation and update times, and the soft-delete
// time. A row whose DeletedAt is set counts as deleted: every read and count skips it, and deleting such a
// record sets the time instead of removing the row. DeletedAt is never serialised.
//
//   struct SysApi : global::DoModel {
//       ...
//       static void Describe(record::Schema<SysApi>& s) {
//           s.Name("SysApi");
//           s.Base<global::DoModel>();
//           ...
//       }
//   };
#include <cstdint>
#include <optional>

#include "platform/record/schema.h"

namespace global {

struct DoModel {
    std::uint64_t ID = 0;
    record::Time CreatedAt{};
    record::Time UpdatedAt{};
    std::optional<record::Time> DeletedAt;

    static void Describe(record::Schema<DoModel>& s) {
        s.Name("DoModel");
        s.Field("ID", &DoModel::ID).AutoIncrement();
        s.Field("CreatedAt", &DoModel::CreatedAt).AutoCreateTime();
        s.Field("UpdatedAt", &DoModel::UpdatedAt).AutoUpdateTime();
        s.Field("DeletedAt", &DoModel::DeletedAt).SoftDelete().Index().Json("-").Form("-");
    }
};

}  // namespace global
