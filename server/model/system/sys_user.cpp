/*
 * Maps a console user and its links to roles. A user has one role in AuthorityId, loaded as
 * Authority, and a list of roles kept in a join table; the mapping itself does not force the first
 * to be among the second. SysUserAuthority describes the same join table as plain rows.
 */
#include "model/system/sys_user.h"

#include "model/system/sys_authority.h"

namespace model::system {

void SysUser::Describe(record::Schema<SysUser>& s) {
    s.Name("SysUser");
    s.Base<global::DoModel>();
    s.Field("UUID", &SysUser::UUID).Json("uuid").Index().Comment("用户UUID");
    s.Field("Username", &SysUser::Username).Json("userName").Index().Comment("用户登录名");
    // The key "-" keeps the stored password out of each JSON form of a user, including those
    // nested in other answers.
    s.Field("Password", &SysUser::Password).Json("-").Comment("用户登录密码");
    s.Field("NickName", &SysUser::NickName).Json("nickName").Default("系统用户").Comment("用户昵称");
    s.Field("SideMode", &SysUser::SideMode).Json("sideMode").Default("dark").Comment("用户侧边主题");
    s.Field("HeaderImg", &SysUser::HeaderImg).Json("headerImg").Comment("用户头像");
    s.Field("BaseColor", &SysUser::BaseColor).Json("baseColor").Default("#fff").Comment("基础颜色");
    s.Field("ActiveColor", &SysUser::ActiveColor).Json("activeColor").Default("#1890ff").Comment("活跃颜色");
    s.Field("AuthorityId", &SysUser::AuthorityId).Json("authorityId").Default(888).Comment("用户角色ID");
    // The second "authority_id" names the role's own key, which is needed because roles are not
    // keyed by "id".
    s.BelongsTo("Authority", &SysUser::Authority, "authority_id", "authority_id").Json("authority");
    // The owner's column comes first: user 7 holding role 888 is the row (7, 888).
    // SysAuthority::Users declares the same table from the other side.
    s.ManyToMany("Authorities", &SysUser::Authorities, "sys_user_authority", "sys_user_id",
                 "sys_authority_authority_id", "id", "authority_id")
        .Json("authorities");
    s.Field("Phone", &SysUser::Phone).Json("phone").Comment("用户手机号");
    s.Field("Email", &SysUser::Email).Json("email").Comment("用户邮箱");
    // 1 means normal and 2 frozen, so this is not a boolean and a test for non-zero would accept
    // frozen users.
    s.Field("Enable", &SysUser::Enable).Json("enable").Default(1).Comment("用户是否被冻结 1正常 2冻结");
}

void SysUserAuthority::Describe(record::Schema<SysUserAuthority>& s) {
    s.Name("SysUserAuthority");
    s.Table("sys_user_authority");
    s.Field("SysUserId", &SysUserAuthority::SysUserId).Column("sys_user_id").PrimaryKey();
    // Has no explicit column, so the member name itself must yield sys_authority_authority_id, as
    // used by the relations. Both ids form the key, which allows each user-role pair once.
    s.Field("SysAuthorityAuthorityId", &SysUserAuthority::SysAuthorityAuthorityId).PrimaryKey();
}

}  // namespace model::system
