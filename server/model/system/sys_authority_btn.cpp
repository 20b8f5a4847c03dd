/*
 * Maps a button grant as three ids plus the button record itself, which is reached through the
 * stored button id.
 */
#include "model/system/sys_authority_btn.h"

#include "model/system/sys_base_menu.h"

namespace model::system {

void SysAuthorityBtn::Describe(record::Schema<SysAuthorityBtn>& s) {
    s.Name("SysAuthorityBtn");
    s.Field("AuthorityId", &SysAuthorityBtn::AuthorityId).Comment("角色ID");
    s.Field("SysMenuID", &SysAuthorityBtn::SysMenuID).Comment("菜单ID");
    s.Field("SysBaseMenuBtnID", &SysAuthorityBtn::SysBaseMenuBtnID).Comment("菜单按钮ID");
    // The string is the column of SysBaseMenuBtnID above, so the two must be renamed together.
    s.BelongsTo("SysBaseMenuBtn", &SysAuthorityBtn::SysBaseMenuBtn, "sys_base_menu_btn_id");
}

}  // namespace model::system
