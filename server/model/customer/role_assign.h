#pragma once
// Which connection-limit role (a RolePrivilege id) a tenant account (a VarnokUser id) holds. No id column: rows are
// addressed by user_id; deletes set deleted_at.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/record/schema.h"

namespace model::customer {

struct RoleAssign {
    std::uint64_t UserId = 0;
    std::int64_t RoleId = 0;
    std::string ValidPeriod;  // "permanent" or "from_to"
    record::Time StartTs{};
    record::Time EndTs{};
    bool ApplyAllCluster = false;
    std::string AffectedClusters;
    std::optional<record::Time> UpdateTime;
    std::optional<record::Time> DeletedAt;

    static void Describe(record::Schema<RoleAssign>& s) {
        s.Table("varnok_role_assign");
        s.Keys(record::KeyStyle::LowerCamel);
        // user_id and role_id get 64-bit columns: they hold ids of 64-bit id columns.
        s.Field("UserId", &RoleAssign::UserId);
        s.Field("RoleId", &RoleAssign::RoleId);
        // The JSON key is this whole text; clients of the cluster's tools read it under that key.
        s.Field("ValidPeriod", &RoleAssign::ValidPeriod)
            .Json("type:enum('permanent', 'from_to');validPeriod")
            .Type("text")
            .Comment("Period of validity of roles");
        s.Field("StartTs", &RoleAssign::StartTs).Comment("Start time of the valid period of current role");
        s.Field("EndTs", &RoleAssign::EndTs).Comment("End time of the valid period of current role");
        s.Field("ApplyAllCluster", &RoleAssign::ApplyAllCluster);
        s.Field("AffectedClusters", &RoleAssign::AffectedClusters)
            .Type("text")
            .Comment("The list consisted by cluster_id sperated by comma");
        s.Field("UpdateTime", &RoleAssign::UpdateTime);
        s.Field("DeletedAt", &RoleAssign::DeletedAt).SoftDelete().Index().Json("-").Form("-");
    }
};

}  // namespace model::customer
