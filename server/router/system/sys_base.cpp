/*
 * Mounts the public routes of the system module in two steps: the landing page and site icon at
 * the root, then the /base routes. Under /base the login and sign-up routes are open to callers
 * without a key, while tenant database administration, metering and configuration rewrite first
 * pass a service key check given route by route.
 */
#include "router/system/sys_base.h"

#include "api/v1/system/enter.h"
#include "middleware/service_key.h"
#include "platform/http/engine.h"
#include "router/handle.h"

namespace router::system {

// Registers straight on the public group without a prefix, so these are root paths. GET and POST
// on "/" go to different handlers.
void BaseRouter::RouterBaseRouter(http::RouterGroup& public_group, v1::system::ApiGroup& apis) {
    public_group.POST("/", Handle(apis.signup_api, &v1::system::SignupApi::ResolveCustomer));
    public_group.GET("/", Handle(apis.signup_api, &v1::system::SignupApi::RqIndex));
    public_group.GET("/favicon.svg", Handle(apis.signup_api, &v1::system::SignupApi::Favicon));
    // Both icon paths share one handler, so a client asking for either name is answered by the
    // same code.
    public_group.GET("/favicon.ico", Handle(apis.signup_api, &v1::system::SignupApi::Favicon));
}

// The key check is attached to single routes and not to the group, because open and guarded routes
// share the /base prefix. A new administration route must therefore name ServiceKeyAuth itself.
void BaseRouter::InitBaseRouter(http::RouterGroup& public_group, v1::system::ApiGroup& apis) {
    http::RouterGroup base = public_group.Group("/base");
    base.POST("/captcha", Handle(apis.login_api, &v1::system::LoginApi::Captcha));
    base.POST("/login", Handle(apis.login_api, &v1::system::LoginApi::Login));
    // The tenant administration routes answer the cluster's management service only: its key guards them.
    // The key check answers from memory: it runs on the I/O thread, so a refused caller never takes a worker.
    const http::Handler ServiceKeyAuth = http::NonBlocking(middleware::ServiceKeyAuth(apis.env));
    // The guard stands before the handler in the argument list, so the key is checked before the
    // tenant database code runs.
    base.POST("/check-pgsql", ServiceKeyAuth, Handle(apis.tenant_db_api, &v1::system::TenantDbApi::CheckPgSql));
    // Part of the sign-up, like /send-code-email below, so it takes no service key.
    base.POST("/register-pg-user", Handle(apis.signup_api, &v1::system::SignupApi::RegisterPgUser));
    base.POST("/update-config", ServiceKeyAuth, Handle(apis.config_rewrite_api, &v1::system::ConfigRewriteApi::UpdateConfig));
    base.POST("/get-pg-consumption", ServiceKeyAuth, Handle(apis.metering_api, &v1::system::MeteringApi::GetPgConsumption));
    base.POST("/send-code-email", Handle(apis.signup_api, &v1::system::SignupApi::SendCodeEmail));
    base.POST("/user-schema-list", ServiceKeyAuth, Handle(apis.tenant_db_api, &v1::system::TenantDbApi::SchemaList));
    base.POST("/user-aws-sqs-message", ServiceKeyAuth, Handle(apis.metering_api, &v1::system::MeteringApi::UserSqsMessage));
    base.POST("/user-schema-role", ServiceKeyAuth, Handle(apis.tenant_db_api, &v1::system::TenantDbApi::SchemaRole));
    base.POST("/user-schema-create", ServiceKeyAuth, Handle(apis.tenant_db_api, &v1::system::TenantDbApi::SchemaCreate));
    base.POST("/user-update", ServiceKeyAuth, Handle(apis.tenant_db_api, &v1::system::TenantDbApi::UserUpdate));
    base.POST("/user-delete", ServiceKeyAuth, Handle(apis.tenant_db_api, &v1::system::TenantDbApi::UserDelete));
    base.POST("/user-schema-delete", ServiceKeyAuth, Handle(apis.tenant_db_api, &v1::system::TenantDbApi::SchemaDelete));
    base.POST("/user-pg-consumption-list", ServiceKeyAuth, Handle(apis.metering_api, &v1::system::MeteringApi::GetPgConsumptionList));
}

}  // namespace router::system
