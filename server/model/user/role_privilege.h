/*
 * Maps one row of the table varnok_role_privilege to a C++ struct. The members carry the values,
 * and Describe tells a schema object the table name, the key style, the base fields and one entry
 * per member, each pairing a name with a member pointer. The struct does no checking of its own. A
 * new member needs a matching entry in Describe, because the schema learns of it nowhere else.
 */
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
    // Starts at 0 in a newly made object, so code that creates a role must set the limit itself.
    std::int64_t MaxConnects = 0;
    std::string UserAddPriv;
    std::string UserDropPriv;
    std::string UserGrantPriv;
    std::string UserEditPriv;
    std::string RoleAddPriv;
    std::string RoleDropPriv;
    std::string RoleEditPriv;
    std::string MachinePriv;
    // Describe passes this same spelling as the field name. Changing that string changes the name
    // given to the schema, while renaming the member alone does not.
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
    // Optional, so a row without an update time stays distinct from one that holds a real time
    // value.
    std::optional<record::Time> UpdateTime;

    static void Describe(record::Schema<RolePrivilege>& s) {
        s.Table("varnok_role_privilege");
        s.Keys(record::KeyStyle::LowerCamel);
        // Adds what global::DoModel describes, so the inherited members need no entries below.
        s.Base<global::DoModel>();
        // The role name is given a size of 256, unlike the privileges, which get the type "text"
        // through the helper below.
        s.Field("RoleName", &RolePrivilege::RoleName).Size(256);
        s.Field("MaxConnects", &RolePrivilege::MaxConnects).Comment("最大连接数");
        // Every privilege is unbounded text.
        auto priv = [&s](const char* name, std::string RolePrivilege::*member) { s.Field(name, member).Type("text"); };
        // Name and member pointer are paired by hand, and all these members have the same type. A
        // mismatch such as "UserAddPriv" with &RolePrivilege::UserDropPriv would still compile, so
        // check both halves when editing.
        priv("UserAddPriv", &RolePrivilege::UserAddPriv);
        priv("UserDropPriv", &RolePrivilege::UserDropPriv);
        priv("UserGrantPriv", &RolePrivilege::UserGrantPriv);
        priv("UserEditPriv", &RolePrivilege::UserEditPriv);
        priv("RoleAddPriv", &RolePrivilege::RoleAddPriv);
        priv("RoleDropPriv", &RolePrivilege::RoleDropPriv);
        priv("RoleEditPriv", &RolePrivilege::RoleEditPriv);
        priv("MachinePriv", &RolePrivilege::MachinePriv);
        priv("ClusterCreataPriv", &RolePrivilege::ClusterCreataPriv);
        priv("ClusterDropPriv", &RolePrivilege::ClusterDropPriv);
        priv("ShardCreatePriv", &RolePrivilege::ShardCreatePriv);
        priv("ShardDropPriv", &RolePrivilege::ShardDropPriv);
        priv("StorageNodeCreatePriv", &RolePrivilege::StorageNodeCreatePriv);
        priv("StorageNodeDropPriv", &RolePrivilege::StorageNodeDropPriv);
        priv("ComputeNodeCreatePriv", &RolePrivilege::ComputeNodeCreatePriv);
        priv("ComputeNodeDropPriv", &RolePrivilege::ComputeNodeDropPriv);
        priv("MachineAddPriv", &RolePrivilege::MachineAddPriv);
        priv("MachineDropPriv", &RolePrivilege::MachineDropPriv);
        priv("BackupServiceEnablePriv", &RolePrivilege::BackupServiceEnablePriv);
        priv("BackupServiceDisablePriv", &RolePrivilege::BackupServiceDisablePriv);
        priv("StorageEnablePriv", &RolePrivilege::StorageEnablePriv);
        priv("StorageDisablePriv", &RolePrivilege::StorageDisablePriv);
        priv("ComputeEnablePriv", &RolePrivilege::ComputeEnablePriv);
        priv("ComputeDisablePriv", &RolePrivilege::ComputeDisablePriv);
        priv("BackupPriv", &RolePrivilege::BackupPriv);
        priv("RestorePriv", &RolePrivilege::RestorePriv);
        priv("ExpandClusterPriv", &RolePrivilege::ExpandClusterPriv);
        priv("ShrinkClusterPriv", &RolePrivilege::ShrinkClusterPriv);
        // Registered directly because the helper accepts only std::string members, and this one is
        // an optional time.
        s.Field("UpdateTime", &RolePrivilege::UpdateTime);
    }
};

}  // namespace model::user
