/*
 * Maps a role and its menu grants to tables and JSON. The mapping is defined here and not in the
 * header because SysAuthority and SysUser refer to each other, and the relations need both types
 * complete. Three relations run through join tables, whose names and columns must agree with the
 * records on the other side.
 */
#include "model/system/sys_authority.h"

#include "model/system/sys_base_menu.h"
#include "model/system/sys_user.h"

namespace model::system {

void SysAuthority::Describe(record::Schema<SysAuthority>& s) {
    s.Name("SysAuthority");
    // The times are listed one by one because this struct, unlike most records, has no DoModel
    // base to bring them in.
    s.Field("CreatedAt", &SysAuthority::CreatedAt).AutoCreateTime();
    s.Field("UpdatedAt", &SysAuthority::UpdatedAt).AutoUpdateTime();
    s.Field("DeletedAt", &SysAuthority::DeletedAt);
    s.Field("AuthorityId", &SysAuthority::AuthorityId)
        .Json("authorityId")
        .PrimaryKey()
        .NotNull()
        .Size(90)
        .Comment("角色ID");
    s.Field("AuthorityName", &SysAuthority::AuthorityName).Json("authorityName").Comment("角色名");
    s.Field("ParentId", &SysAuthority::ParentId).Json("parentId").Comment("父角色ID");
    // Both ends are roles, so the column order gives the direction: the first holds the owning
    // role, the second a role whose data it may see. If role 1 may see role 2's data, the row is
    // (1, 2); swapped, the right would be reversed.
    s.ManyToMany("DataAuthorityId", &SysAuthority::DataAuthorityId, "sys_data_authority_id",
                 "sys_authority_authority_id", "data_authority_id_authority_id", "authority_id", "authority_id")
        .Json("dataAuthorityId");
    // Nested and not a relation: the tree is derived from ParentId, so no join table backs it.
    s.Nested("Children", &SysAuthority::Children).Json("children");
    s.ManyToMany("SysBaseMenus", &SysAuthority::SysBaseMenus, "sys_authority_menus", "sys_authority_authority_id",
                 "sys_base_menu_id", "authority_id", "id")
        .Json("menus");
    // The key "-" keeps the users out of a role's JSON; each user lists its roles in turn, so the
    // two would otherwise nest in each other.
    s.ManyToMany("Users", &SysAuthority::Users, "sys_user_authority", "sys_authority_authority_id", "sys_user_id",
                 "authority_id", "id")
        .Json("-");
    s.Field("DefaultRouter", &SysAuthority::DefaultRouter)
        .Json("defaultRouter")
        .Default("dashboard")
        .Comment("默认菜单");
}

// Gives direct access to the join rows of SysBaseMenus. The columns are named explicitly to match
// that relation, and both form the primary key, so a role holds a given menu at most once.
void SysAuthorityMenu::Describe(record::Schema<SysAuthorityMenu>& s) {
    s.Name("SysAuthorityMenu");
    s.Table("sys_authority_menus");
    s.Field("MenuId", &SysAuthorityMenu::MenuId).Column("sys_base_menu_id").Json("menuId").PrimaryKey();
    s.Field("AuthorityId", &SysAuthorityMenu::AuthorityId).Column("sys_authority_authority_id").Json("-").PrimaryKey();
}

}  // namespace model::system
