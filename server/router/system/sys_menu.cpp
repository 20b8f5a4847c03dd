/*
 * Mounts the console's menu routes under /menu on the private group. Adding, deleting and updating
 * menus and assigning them to a role go through the audited group, the five lookups through the
 * plain one.
 */
#include "router/system/sys_menu.h"

#include "api/v1/system/enter.h"
#include "middleware/groups.h"
#include "platform/http/engine.h"
#include "router/handle.h"

namespace router::system {

void MenuRouter::InitMenuRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis) {
    http::RouterGroup audited = middleware::AuditedGroup(private_group, "/menu");
    http::RouterGroup plain = private_group.Group("/menu");
    // All nine routes are POST, so the method does not tell a write from a read; the group a route
    // is registered on is what separates them. A new route that changes data belongs with these
    // four.
    audited.POST("/addBaseMenu", Handle(apis.authority_menu_api, &v1::system::AuthorityMenuApi::AddBaseMenu));
    audited.POST("/addMenuAuthority", Handle(apis.authority_menu_api, &v1::system::AuthorityMenuApi::AddMenuAuthority));
    audited.POST("/deleteBaseMenu", Handle(apis.authority_menu_api, &v1::system::AuthorityMenuApi::DeleteBaseMenu));
    audited.POST("/updateBaseMenu", Handle(apis.authority_menu_api, &v1::system::AuthorityMenuApi::UpdateBaseMenu));
    plain.POST("/getMenu", Handle(apis.authority_menu_api, &v1::system::AuthorityMenuApi::GetMenu));
    plain.POST("/getMenuList", Handle(apis.authority_menu_api, &v1::system::AuthorityMenuApi::GetMenuList));
    plain.POST("/getBaseMenuTree", Handle(apis.authority_menu_api, &v1::system::AuthorityMenuApi::GetBaseMenuTree));
    plain.POST("/getMenuAuthority", Handle(apis.authority_menu_api, &v1::system::AuthorityMenuApi::GetMenuAuthority));
    plain.POST("/getBaseMenuById", Handle(apis.authority_menu_api, &v1::system::AuthorityMenuApi::GetBaseMenuById));
}

}  // namespace router::system
