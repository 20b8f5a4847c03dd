/*
 * Mounts the routes for a role's buttons under /authorityBtn on the private group.
 */
#include "router/system/sys_authority_btn.h"

#include "api/v1/system/enter.h"
#include "platform/http/engine.h"
#include "router/handle.h"

namespace router::system {

void AuthorityBtnRouter::InitAuthorityBtnRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis) {
    // One plain group carries all three routes, the set route included, so calls here do not pass
    // the audit step that AuditedGroup adds elsewhere.
    http::RouterGroup plain = private_group.Group("/authorityBtn");
    plain.POST("/getAuthorityBtn", Handle(apis.authority_btn_api, &v1::system::AuthorityBtnApi::GetAuthorityBtn));
    plain.POST("/setAuthorityBtn", Handle(apis.authority_btn_api, &v1::system::AuthorityBtnApi::SetAuthorityBtn));
    plain.POST("/canRemoveAuthorityBtn", Handle(apis.authority_btn_api, &v1::system::AuthorityBtnApi::CanRemoveAuthorityBtn));
}

}  // namespace router::system
