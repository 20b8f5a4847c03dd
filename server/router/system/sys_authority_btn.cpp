#include "router/system/sys_authority_btn.h"

#include "api/v1/system/sys_authority_btn.h"
#include "platform/http/engine.h"

namespace router::system {

void AuthorityBtnRouter::InitAuthorityBtnRouter(http::RouterGroup& private_group) {
    http::RouterGroup plain = private_group.Group("/authorityBtn");
    using v1::system::AuthorityBtnApi;
    plain.POST("/getAuthorityBtn", AuthorityBtnApi::GetAuthorityBtn);
    plain.POST("/setAuthorityBtn", AuthorityBtnApi::SetAuthorityBtn);
    plain.POST("/canRemoveAuthorityBtn", AuthorityBtnApi::CanRemoveAuthorityBtn);
}

}  // namespace router::system
