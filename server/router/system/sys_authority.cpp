#include "router/system/sys_authority.h"

#include "api/v1/system/sys_authority.h"
#include "middleware/groups.h"
#include "platform/http/engine.h"

namespace router::system {

void AuthorityRouter::InitAuthorityRouter(http::RouterGroup& private_group) {
    http::RouterGroup audited = middleware::AuditedGroup(private_group, "/authority");
    http::RouterGroup plain = private_group.Group("/authority");
    using v1::system::AuthorityApi;
    audited.POST("/createAuthority", AuthorityApi::CreateAuthority);
    audited.POST("/deleteAuthority", AuthorityApi::DeleteAuthority);
    audited.PUT("/updateAuthority", AuthorityApi::UpdateAuthority);
    audited.POST("/copyAuthority", AuthorityApi::CopyAuthority);
    audited.POST("/setDataAuthority", AuthorityApi::SetDataAuthority);
    plain.POST("/getAuthorityList", AuthorityApi::GetAuthorityList);
}

}  // namespace router::system
