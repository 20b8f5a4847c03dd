/*
 * Maps the menu, role and user records to tables and JSON, mostly through one Describe per type
 * that registers fields and relations on a Schema. Menus and roles meet in sys_authority_menus,
 * users and roles in sys_user_authority. Each of these links is described from both sides and once
 * more as a record of its own, so table and column names must agree in three places. Roles are
 * keyed by authority_id, which is why relations to them spell out the key columns. The button map
 * of SysMenu goes through a pair of JSON text converters.
 */
#include <nlohmann/json.hpp>

#include "model/system/sys_authority.h"
#include "model/system/sys_authority_btn.h"
#include "model/system/sys_base_menu.h"
#include "model/system/sys_menu.h"
#include "model/system/sys_user.h"

namespace model::system {

namespace {

// The stored columns of a base menu, shared by the base menu and a role's view of it.
template <class T>
void MenuColumns(record::Schema<T>& s) {
    // Where T inherits the member, &T::MenuLevel has the member-pointer type of the declaring
    // class. The cast turns it into a pointer to a member of T, and the casts below do the same,
    // so one template serves both records.
    s.Field("MenuLevel", static_cast<std::uint64_t T::*>(&T::MenuLevel)).Json("-");
    s.Field("ParentId", static_cast<std::string T::*>(&T::ParentId)).Json("parentId").Comment("父菜单ID");
    s.Field("Path", static_cast<std::string T::*>(&T::Path)).Json("path").Comment("路由path");
    s.Field("Name", static_cast<std::string T::*>(&T::Name)).Json("name").Comment("路由name");
    s.Field("Hidden", static_cast<bool T::*>(&T::Hidden)).Json("hidden").Comment("是否在列表隐藏");
    s.Field("Component", static_cast<std::string T::*>(&T::Component)).Json("component").Comment("对应前端文件路径");
    s.Field("Sort", static_cast<std::int64_t T::*>(&T::Sort)).Json("sort").Comment("排序标记");
    s.Embed("Meta", static_cast<Meta T::*>(&T::Meta)).Json("meta");
}

// Keeps "no map" apart from "empty map": nullopt becomes null and an empty map {}. A map holding
// add with 888 gives {"add":888}. Names come out sorted, because std::map iterates in key order
// and ordered_json keeps the order of insertion.
std::string EncodeBtns(const std::optional<std::map<std::string, std::uint64_t>>& btns) {
    if (!btns) return "null";
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const auto& [name, role] : *btns) j[name] = role;
    return j.dump();
}

// Reverses EncodeBtns: null gives nullopt, {} an empty map. Malformed JSON makes parse throw, and
// a value that is neither null nor an object makes get throw.
std::optional<std::map<std::string, std::uint64_t>> DecodeBtns(std::string_view text) {
    auto j = nlohmann::json::parse(text);
    if (j.is_null()) return std::nullopt;
    return j.get<std::map<std::string, std::uint64_t>>();
}

}  // namespace

void Meta::Describe(record::Schema<Meta>& s) {
    s.Name("Meta");
    s.Field("ActiveName", &Meta::ActiveName).Json("activeName").Comment("高亮菜单");
    s.Field("KeepAlive", &Meta::KeepAlive).Json("keepAlive").Comment("是否缓存");
    s.Field("DefaultMenu", &Meta::DefaultMenu).Json("defaultMenu").Comment("是否是基础路由（开发中）");
    s.Field("Title", &Meta::Title).Json("title").Comment("菜单名");
    s.Field("Icon", &Meta::Icon).Json("icon").Comment("菜单图标");
    s.Field("CloseTab", &Meta::CloseTab).Json("closeTab").Comment("自动关闭tab");
}

void SysBaseMenuParameter::Describe(record::Schema<SysBaseMenuParameter>& s) {
    s.Name("SysBaseMenuParameter");
    s.Base<global::DoModel>();
    // The HasMany calls of SysBaseMenu and SysMenu refer to this field as sys_base_menu_id, so a
    // rename has to cover them too.
    s.Field("SysBaseMenuID", &SysBaseMenuParameter::SysBaseMenuID);
    s.Field("Type", &SysBaseMenuParameter::Type).Json("type").Comment("地址栏携带参数为params还是query");
    s.Field("Key", &SysBaseMenuParameter::Key).Json("key").Comment("地址栏携带参数的key");
    s.Field("Value", &SysBaseMenuParameter::Value).Json("value").Comment("地址栏携带参数的值");
}

void SysBaseMenuBtn::Describe(record::Schema<SysBaseMenuBtn>& s) {
    s.Name("SysBaseMenuBtn");
    s.Base<global::DoModel>();
    s.Field("Name", &SysBaseMenuBtn::Name).Json("name").Comment("按钮关键key");
    s.Field("Desc", &SysBaseMenuBtn::Desc).Json("desc");
    s.Field("SysBaseMenuID", &SysBaseMenuBtn::SysBaseMenuID).Json("sysBaseMenuID").Comment("菜单ID");
}

void SysBaseMenu::Describe(record::Schema<SysBaseMenu>& s) {
    s.Name("SysBaseMenu");
    s.Base<global::DoModel>();
    MenuColumns(s);
    // Read the names in pairs: sys_base_menu_id holds this menu's id, sys_authority_authority_id
    // the role's authority_id. Menu 5 granted to role 888 is the link row (5, 888).
    s.ManyToMany("SysAuthoritys", &SysBaseMenu::SysAuthoritys, "sys_authority_menus", "sys_base_menu_id",
                 "sys_authority_authority_id", "id", "authority_id")
        .Json("authoritys");
    // No key columns are given here, unlike the relations around it; the parent link itself is the
    // ParentId column.
    s.Nested("Children", &SysBaseMenu::Children).Json("children");
    s.HasMany("Parameters", &SysBaseMenu::Parameters, "sys_base_menu_id").Json("parameters");
    s.HasMany("MenuBtn", &SysBaseMenu::MenuBtn, "sys_base_menu_id").Json("menuBtn");
}

void SysMenu::Describe(record::Schema<SysMenu>& s) {
    s.Name("SysMenu");
    // Named explicitly so that this view works on the menu rows instead of a table called after
    // SysMenu.
    s.Table("sys_base_menus");
    s.Base<global::DoModel>();
    MenuColumns(s);
    s.Field("MenuId", &SysMenu::MenuId).Column("-").Json("menuId");
    s.Field("AuthorityId", &SysMenu::AuthorityId).Column("-").Json("-");
    s.Nested("Children", &SysMenu::Children).Json("children");
    // The explicit template argument fixes the list type, and the cast makes the member pointer
    // one of SysMenu even when the list is inherited.
    s.template HasMany<std::vector<SysBaseMenuParameter>>(
         "Parameters", static_cast<std::vector<SysBaseMenuParameter> SysMenu::*>(&SysMenu::Parameters),
         "sys_base_menu_id")
        .Json("parameters");
    // The buttons the menu declares: the console restricts only these to the roles holding them (`btns`).
    s.template HasMany<std::vector<SysBaseMenuBtn>>(
         "MenuBtn", static_cast<std::vector<SysBaseMenuBtn> SysMenu::*>(&SysMenu::MenuBtn), "sys_base_menu_id")
        .Json("menuBtn");
    // A map has no plain column type, so it is registered with its two converters; they must stay
    // exact inverses of each other.
    s.Custom("Btns", &SysMenu::Btns, &EncodeBtns, &DecodeBtns).Column("-").Json("btns");
}

// Takes no global::DoModel base, unlike SysUser and SysBaseMenu: the key is AuthorityId, and the
// three time fields are therefore declared here.
void SysAuthority::Describe(record::Schema<SysAuthority>& s) {
    s.Name("SysAuthority");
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
    // Links roles to roles, so both outer keys are authority_id and only the link table's column
    // names tell the sides apart. Role 888 linked to role 9528 is the row (888, 9528), with the
    // owning role first.
    s.ManyToMany("DataAuthorityId", &SysAuthority::DataAuthorityId, "sys_data_authority_id",
                 "sys_authority_authority_id", "data_authority_id_authority_id", "authority_id", "authority_id")
        .Json("dataAuthorityId");
    s.Nested("Children", &SysAuthority::Children).Json("children");
    // Mirror of SysBaseMenu's SysAuthoritys: same table, with the two column pairs swapped.
    // Changing one side alone would make the two directions disagree.
    s.ManyToMany("SysBaseMenus", &SysAuthority::SysBaseMenus, "sys_authority_menus", "sys_authority_authority_id",
                 "sys_base_menu_id", "authority_id", "id")
        .Json("menus");
    s.ManyToMany("Users", &SysAuthority::Users, "sys_user_authority", "sys_authority_authority_id", "sys_user_id",
                 "authority_id", "id")
        .Json("-");
    s.Field("DefaultRouter", &SysAuthority::DefaultRouter)
        .Json("defaultRouter")
        .Default("dashboard")
        .Comment("默认菜单");
}

// Describes the link table of the menu relation as a record, so links can be handled without
// loading menus or roles. Both fields belong to the primary key, so a menu and role pair can occur
// only once.
void SysAuthorityMenu::Describe(record::Schema<SysAuthorityMenu>& s) {
    s.Name("SysAuthorityMenu");
    s.Table("sys_authority_menus");
    s.Field("MenuId", &SysAuthorityMenu::MenuId).Column("sys_base_menu_id").Json("menuId").PrimaryKey();
    s.Field("AuthorityId", &SysAuthorityMenu::AuthorityId).Column("sys_authority_authority_id").Json("-").PrimaryKey();
}

void SysUser::Describe(record::Schema<SysUser>& s) {
    s.Name("SysUser");
    s.Base<global::DoModel>();
    s.Field("UUID", &SysUser::UUID).Json("uuid").Index().Comment("用户UUID");
    s.Field("Username", &SysUser::Username).Json("userName").Index().Comment("用户登录名");
    // Marked "-" for JSON, so the password is not written out with the user.
    s.Field("Password", &SysUser::Password).Json("-").Comment("用户登录密码");
    s.Field("NickName", &SysUser::NickName).Json("nickName").Default("系统用户").Comment("用户昵称");
    s.Field("SideMode", &SysUser::SideMode).Json("sideMode").Default("dark").Comment("用户侧边主题");
    s.Field("HeaderImg", &SysUser::HeaderImg).Json("headerImg").Comment("用户头像");
    s.Field("BaseColor", &SysUser::BaseColor).Json("baseColor").Default("#fff").Comment("基础颜色");
    s.Field("ActiveColor", &SysUser::ActiveColor).Json("activeColor").Default("#1890ff").Comment("活跃颜色");
    s.Field("AuthorityId", &SysUser::AuthorityId).Json("authorityId").Default(888).Comment("用户角色ID");
    // Joins the user's authority_id to the role's authority_id; the second name is needed because
    // a role's key isn't id. This is the user's single role, separate from the Authorities list
    // below.
    s.BelongsTo("Authority", &SysUser::Authority, "authority_id", "authority_id").Json("authority");
    s.ManyToMany("Authorities", &SysUser::Authorities, "sys_user_authority", "sys_user_id",
                 "sys_authority_authority_id", "id", "authority_id")
        .Json("authorities");
    s.Field("Phone", &SysUser::Phone).Json("phone").Comment("用户手机号");
    s.Field("Email", &SysUser::Email).Json("email").Comment("用户邮箱");
    s.Field("Enable", &SysUser::Enable).Json("enable").Default(1).Comment("用户是否被冻结 1正常 2冻结");
}

void SysUserAuthority::Describe(record::Schema<SysUserAuthority>& s) {
    s.Name("SysUserAuthority");
    s.Table("sys_user_authority");
    s.Field("SysUserId", &SysUserAuthority::SysUserId).Column("sys_user_id").PrimaryKey();
    // Sets no column name, so the one derived from the member must match
    // sys_authority_authority_id in the ManyToMany calls; renaming the member would break that.
    s.Field("SysAuthorityAuthorityId", &SysUserAuthority::SysAuthorityAuthorityId).PrimaryKey();
}

// One row ties a role and a menu to one button of that menu.
void SysAuthorityBtn::Describe(record::Schema<SysAuthorityBtn>& s) {
    s.Name("SysAuthorityBtn");
    s.Field("AuthorityId", &SysAuthorityBtn::AuthorityId).Comment("角色ID");
    s.Field("SysMenuID", &SysAuthorityBtn::SysMenuID).Comment("菜单ID");
    s.Field("SysBaseMenuBtnID", &SysAuthorityBtn::SysBaseMenuBtnID).Comment("菜单按钮ID");
    s.BelongsTo("SysBaseMenuBtn", &SysAuthorityBtn::SysBaseMenuBtn, "sys_base_menu_btn_id");
}

}  // namespace model::system
