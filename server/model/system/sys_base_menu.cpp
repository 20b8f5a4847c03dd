/*
 * Maps base menus with their display attributes, parameters and buttons. Parameters and buttons
 * are rows of their own that point back to the menu by id, while roles are attached through a join
 * table. Children belong to the JSON only and have no relation behind them.
 */
#include "model/system/sys_base_menu.h"

#include "model/system/menu_columns.h"

namespace model::system {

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
    // Holds the owning menu's id; its column is the one SysBaseMenu names in its Parameters
    // relation.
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
    // The same helper serves SysMenu, which reads the same table, so a change in it affects both
    // views of a menu.
    detail::MenuColumns(s);
    // The mirror image of SysAuthority::SysBaseMenus: same join table, with the two column pairs
    // swapped because the menu is now the owner. A rename has to be made in both places and in
    // SysAuthorityMenu.
    s.ManyToMany("SysAuthoritys", &SysBaseMenu::SysAuthoritys, "sys_authority_menus", "sys_base_menu_id",
                 "sys_authority_authority_id", "id", "authority_id")
        .Json("authoritys");
    // Parent and child are linked by ParentId as text, which is why this is not declared as a
    // relation on a numeric id.
    s.Nested("Children", &SysBaseMenu::Children).Json("children");
    // Picks the parameters by their back reference: menu 5 gets the rows whose sys_base_menu_id is
    // 5. MenuBtn below works the same way.
    s.HasMany("Parameters", &SysBaseMenu::Parameters, "sys_base_menu_id").Json("parameters");
    s.HasMany("MenuBtn", &SysBaseMenu::MenuBtn, "sys_base_menu_id").Json("menuBtn");
}

}  // namespace model::system
