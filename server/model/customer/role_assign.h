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
        // user_id and role_id get 64-bit columns: they hold ids of 64-bit id columns.
        s.Field("UserId", &RoleAssign::UserId).Json("userId").Form("userId");
        s.Field("RoleId", &RoleAssign::RoleId).Json("roleId").Form("roleId");
        // The JSON key is this whole text; clients of the cluster's tools read it under that key.
        s.Field("ValidPeriod", &RoleAssign::ValidPeriod)
            .Json("type:enum('permanent', 'from_to');validPeriod")
            .Form("validPeriod")
            .Type("text")
            .Comment("Period of validity of roles");
        s.Field("StartTs", &RoleAssign::StartTs)
            .Json("startTs")
            .Form("startTs")
            .Comment("Start time of the valid period of current role");
        s.Field("EndTs", &RoleAssign::EndTs)
            .Json("endTs")
            .Form("endTs")
            .Comment("End time of the valid period of current role");
        s.Field("ApplyAllCluster", &RoleAssign::ApplyAllCluster).Json("applyAllCluster").Form("applyAllCluster");
        s.Field("AffectedClusters", &RoleAssign::AffectedClusters)
            .Json("affectedClusters")
            .Form("affectedClusters")
            .Type("text")
            .Comment("The list consisted by cluster_id sperated by comma");
        s.Field("UpdateTime", &RoleAssign::UpdateTime).Json("updateTime").Form("updateTime");
        s.Field("DeletedAt", &RoleAssign::DeletedAt).SoftDelete().Index().Json("-").Form("-");
    }
};

}  // namespace model::customer
