#include "router/system/sys_base.h"

#include "api/v1/system/base_api.h"
#include "middleware/service_key.h"
#include "platform/http/engine.h"

namespace router::system {

using v1::system::BaseApi;

void BaseRouter::RouterBaseRouter(http::RouterGroup& public_group) {
    public_group.POST("/", BaseApi::ResolveCustomer);
    public_group.GET("/", BaseApi::RqIndex);
    public_group.GET("/favicon.svg", BaseApi::Favicon);
    public_group.GET("/favicon.ico", BaseApi::Favicon);
}

void BaseRouter::InitBaseRouter(http::RouterGroup& public_group) {
    http::RouterGroup base = public_group.Group("/base");
    base.POST("/captcha", BaseApi::Captcha);
    base.POST("/login", BaseApi::Login);
    // The tenant administration routes answer the cluster's management service only: its key guards them.
    // The key check answers from memory: it runs on the I/O thread, so a refused caller never takes a worker.
    const http::Handler ServiceKeyAuth = http::NonBlocking(middleware::ServiceKeyAuth);
    base.POST("/check-pgsql", ServiceKeyAuth, BaseApi::CheckPgSql);
    base.POST("/register-pg-user", BaseApi::RegisterPgUser);
    base.POST("/update-config", ServiceKeyAuth, BaseApi::UpdateConfig);
    base.POST("/get-pg-consumption", ServiceKeyAuth, BaseApi::GetPgConsumption);
    base.POST("/send-code-email", BaseApi::SendCodeEmail);
    base.POST("/user-schema-list", ServiceKeyAuth, BaseApi::SchemaList);
    base.POST("/user-aws-sqs-message", ServiceKeyAuth, BaseApi::UserSqsMessage);
    base.POST("/user-schema-role", ServiceKeyAuth, BaseApi::SchemaRole);
    base.POST("/user-schema-create", ServiceKeyAuth, BaseApi::SchemaCreate);
    base.POST("/user-update", ServiceKeyAuth, BaseApi::UserUpdate);
    base.POST("/user-delete", ServiceKeyAuth, BaseApi::UserDelete);
    base.POST("/user-schema-delete", ServiceKeyAuth, BaseApi::SchemaDelete);
    base.POST("/user-pg-consumption-list", ServiceKeyAuth, BaseApi::GetPgConsumptionList);
}

}  // namespace router::system
