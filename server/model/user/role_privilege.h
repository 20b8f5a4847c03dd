#pragma once
// A connection-limit role of the cluster with its management privileges. Sign-up creates saas_vip1..10 (limits
// 1000..10000) as copies of row 1, the template. The privilege texts belong to the cluster's own tools: they are
// copied and shown, never interpreted here.
#include <cstdint>
#include <optional>
#include <string>

#include "global/do_model.h"

namespace model::user {

struct RolePrivilege : global::DoModel {
    std::string RoleName;
    std::int64_t MaxConnects = 0;
    std::string UserAddPriv;
    std::string UserDropPriv;
    std::string UserGrantPriv;
    std::string UserEditPriv;
    std::string RoleAddPriv;
    std::string RoleDropPriv;
    std::string RoleEditPriv;
    std::string MachinePriv;
    std::string ClusterCreataPriv;
    std::string ClusterDropPriv;
    std::string ShardCreatePriv;
    std::string ShardDropPriv;
    std::string StorageNodeCreatePriv;
    std::string StorageNodeDropPriv;
    std::string ComputeNodeCreatePriv;
    std::string ComputeNodeDropPriv;
    std::string MachineAddPriv;
    std::string MachineDropPriv;
    std::string BackupServiceEnablePriv;
    std::string BackupServiceDisablePriv;
    std::string StorageEnablePriv;
    std::string StorageDisablePriv;
    std::string ComputeEnablePriv;
    std::string ComputeDisablePriv;
    std::string BackupPriv;
    std::string RestorePriv;
    std::string ExpandClusterPriv;
    std::string ShrinkClusterPriv;
    std::optional<record::Time> UpdateTime;

    static void Describe(record::Schema<RolePrivilege>& s) {
        s.Table("varnok_role_privilege");
        s.Base<global::DoModel>();
        s.Field("RoleName", &RolePrivilege::RoleName).Json("roleName").Form("roleName").Size(256);
        s.Field("MaxConnects", &RolePrivilege::MaxConnects)
            .Json("maxConnects")
            .Form("maxConnects")
            .Comment("最大连接数");
        // Every privilege is unbounded text under its camel-case key.
        auto priv = [&s](const char* name, std::string RolePrivilege::*member, const char* key) {
            s.Field(name, member).Json(key).Form(key).Type("text");
        };
        priv("UserAddPriv", &RolePrivilege::UserAddPriv, "userAddPriv");
        priv("UserDropPriv", &RolePrivilege::UserDropPriv, "userDropPriv");
        priv("UserGrantPriv", &RolePrivilege::UserGrantPriv, "userGrantPriv");
        priv("UserEditPriv", &RolePrivilege::UserEditPriv, "userEditPriv");
        priv("RoleAddPriv", &RolePrivilege::RoleAddPriv, "roleAddPriv");
        priv("RoleDropPriv", &RolePrivilege::RoleDropPriv, "roleDropPriv");
        priv("RoleEditPriv", &RolePrivilege::RoleEditPriv, "roleEditPriv");
        priv("MachinePriv", &RolePrivilege::MachinePriv, "machinePriv");
        priv("ClusterCreataPriv", &RolePrivilege::ClusterCreataPriv, "clusterCreataPriv");
        priv("ClusterDropPriv", &RolePrivilege::ClusterDropPriv, "clusterDropPriv");
        priv("ShardCreatePriv", &RolePrivilege::ShardCreatePriv, "shardCreatePriv");
        priv("ShardDropPriv", &RolePrivilege::ShardDropPriv, "shardDropPriv");
        priv("StorageNodeCreatePriv", &RolePrivilege::StorageNodeCreatePriv, "storageNodeCreatePriv");
        priv("StorageNodeDropPriv", &RolePrivilege::StorageNodeDropPriv, "storageNodeDropPriv");
        priv("ComputeNodeCreatePriv", &RolePrivilege::ComputeNodeCreatePriv, "computeNodeCreatePriv");
        priv("ComputeNodeDropPriv", &RolePrivilege::ComputeNodeDropPriv, "computeNodeDropPriv");
        priv("MachineAddPriv", &RolePrivilege::MachineAddPriv, "machineAddPriv");
        priv("MachineDropPriv", &RolePrivilege::MachineDropPriv, "machineDropPriv");
        priv("BackupServiceEnablePriv", &RolePrivilege::BackupServiceEnablePriv, "backupServiceEnablePriv");
        priv("BackupServiceDisablePriv", &RolePrivilege::BackupServiceDisablePriv, "backupServiceDisablePriv");
        priv("StorageEnablePriv", &RolePrivilege::StorageEnablePriv, "storageEnablePriv");
        priv("StorageDisablePriv", &RolePrivilege::StorageDisablePriv, "storageDisablePriv");
        priv("ComputeEnablePriv", &RolePrivilege::ComputeEnablePriv, "computeEnablePriv");
        priv("ComputeDisablePriv", &RolePrivilege::ComputeDisablePriv, "computeDisablePriv");
        priv("BackupPriv", &RolePrivilege::BackupPriv, "backupPriv");
        priv("RestorePriv", &RolePrivilege::RestorePriv, "restorePriv");
        priv("ExpandClusterPriv", &RolePrivilege::ExpandClusterPriv, "expandClusterPriv");
        priv("ShrinkClusterPriv", &RolePrivilege::ShrinkClusterPriv, "shrinkClusterPriv");
        s.Field("UpdateTime", &RolePrivilege::UpdateTime).Json("updateTime").Form("updateTime");
    }
};

}  // namespace model::user
