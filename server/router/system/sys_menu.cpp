#include "router/system/sys_menu.h"

#include "api/v1/system/sys_menu.h"
#include "middleware/groups.h"
#include "platform/http/engine.h"

namespace router::system {

void MenuRouter::InitMenuRouter(http::RouterGroup& private_group) {
    http::RouterGroup audited = middleware::AuditedGroup(private_group, "/menu");
    http::RouterGroup plain = private_group.Group("/menu");
    using v1::system::AuthorityMenuApi;
    audited.POST("/addBaseMenu", AuthorityMenuApi::AddBaseMenu);
    audited.POST("/addMenuAuthority", AuthorityMenuApi::AddMenuAuthority);
    audited.POST("/deleteBaseMenu", AuthorityMenuApi::DeleteBaseMenu);
    audited.POST("/updateBaseMenu", AuthorityMenuApi::UpdateBaseMenu);
    plain.POST("/getMenu", AuthorityMenuApi::GetMenu);
    plain.POST("/getMenuList", AuthorityMenuApi::GetMenuList);
    plain.POST("/getBaseMenuTree", AuthorityMenuApi::GetBaseMenuTree);
    plain.POST("/getMenuAuthority", AuthorityMenuApi::GetMenuAuthority);
    plain.POST("/getBaseMenuById", AuthorityMenuApi::GetBaseMenuById);
}

}  // namespace router::system
