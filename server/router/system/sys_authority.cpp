/*
 * Mounts the role routes under /authority on the private group. Creating, deleting, updating and
 * copying a role and setting its data authority go through the audited group; the list goes
 * through the plain one.
 */
#include "router/system/sys_authority.h"

#include "api/v1/system/enter.h"
#include "middleware/groups.h"
#include "platform/http/engine.h"
#include "router/handle.h"

namespace router::system {

void AuthorityRouter::InitAuthorityRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis) {
    http::RouterGroup audited = middleware::AuditedGroup(private_group, "/authority");
    http::RouterGroup plain = private_group.Group("/authority");
    audited.POST("/createAuthority", Handle(apis.authority_api, &v1::system::AuthorityApi::CreateAuthority));
    audited.POST("/deleteAuthority", Handle(apis.authority_api, &v1::system::AuthorityApi::DeleteAuthority));
    // The one PUT among these routes; the others, the list included, are POST, so clients cannot
    // infer the method from the action.
    audited.PUT("/updateAuthority", Handle(apis.authority_api, &v1::system::AuthorityApi::UpdateAuthority));
    audited.POST("/copyAuthority", Handle(apis.authority_api, &v1::system::AuthorityApi::CopyAuthority));
    audited.POST("/setDataAuthority", Handle(apis.authority_api, &v1::system::AuthorityApi::SetDataAuthority));
    plain.POST("/getAuthorityList", Handle(apis.authority_api, &v1::system::AuthorityApi::GetAuthorityList));
}

}  // namespace router::system
