#include "app/router.h"

#include <cstdio>
#include <string>

#include "api/v1/system/base_api.h"
#include "global/global.h"
#include "middleware/language.h"
#include "middleware/service_key.h"
#include "platform/http/engine.h"
#include "platform/log/logger.h"
#include "utils/plugin/plugin.h"
#include "platform/log/stdout_writer.h"

namespace app {

namespace {

// Route groups are printed the way a developer reads them: base path and the number of steps they run.
std::string Describe(const http::RouterGroup& group) {
    return "&{Handlers:" + std::to_string(group.StepCount()) + " basePath:" + group.BasePath() + "}";
}

}  // namespace

void PluginInit(http::RouterGroup& group, const std::vector<std::shared_ptr<plugin::Plugin>>& plugins) {
    for (const auto& p : plugins) {
        http::RouterGroup sub = group.Group(p->RouterPath());
        p->Register(sub);
    }
}

void InstallPlugin(http::Engine& engine) {
    http::RouterGroup public_group = engine.Group("");
    logging::StdoutLine("无鉴权插件安装==》" + Describe(public_group));
    // Plug-ins that need a token are installed on a private group of their own as they are built.
}

std::unique_ptr<http::Engine> Routers() {
    auto cfg = global::Config();
    auto engine = http::Engine::Default();  // request logger and recovery come first

    // Stored upload files: served before the language middleware, with directory listing. Anyone may have stored
    // them, so a browser must neither guess their type nor run what they hold in this site's origin.
    if (!cfg->local.path.empty() && !cfg->local.store_path.empty()) {
        http::RouterGroup stored = engine->Group("", [](http::Context& c) {
            c.SetHeader("X-Content-Type-Options", "nosniff");
            c.SetHeader("Content-Security-Policy", "sandbox");
        });
        stored.Static(cfg->local.path, cfg->local.store_path, true);
    }

    global::Log().Info("use middleware cors");
    global::Log().Info("use middleware translator");
    engine->Use(middleware::LanguageHandler);

    // The public group; each module registers its rows here as its handlers are built.
    http::RouterGroup public_group = engine->Group("");
    (void)public_group;
    public_group.POST("/", v1::system::BaseApi::ResolveCustomer);
    public_group.GET("/", v1::system::BaseApi::RqIndex);
    public_group.GET("/favicon.svg", v1::system::BaseApi::Favicon);
    public_group.GET("/favicon.ico", v1::system::BaseApi::Favicon);
    public_group.POST("/base/check-pgsql", middleware::ServiceKeyAuth, v1::system::BaseApi::CheckPgSql);
    public_group.POST("/base/register-pg-user", v1::system::BaseApi::RegisterPgUser);
    public_group.POST("/base/update-config", middleware::ServiceKeyAuth, v1::system::BaseApi::UpdateConfig);
    public_group.POST("/base/get-pg-consumption", middleware::ServiceKeyAuth, v1::system::BaseApi::GetPgConsumption);
    public_group.POST("/base/send-code-email", v1::system::BaseApi::SendCodeEmail);
    public_group.POST("/base/user-schema-list", middleware::ServiceKeyAuth, v1::system::BaseApi::SchemaList);
    public_group.POST("/base/user-aws-sqs-message", middleware::ServiceKeyAuth, v1::system::BaseApi::UserSqsMessage);
    public_group.POST("/base/user-schema-role", middleware::ServiceKeyAuth, v1::system::BaseApi::SchemaRole);
    public_group.POST("/base/user-schema-create", middleware::ServiceKeyAuth, v1::system::BaseApi::SchemaCreate);
    public_group.POST("/base/user-update", middleware::ServiceKeyAuth, v1::system::BaseApi::UserUpdate);
    public_group.POST("/base/user-delete", middleware::ServiceKeyAuth, v1::system::BaseApi::UserDelete);
    public_group.POST("/base/user-schema-delete", middleware::ServiceKeyAuth, v1::system::BaseApi::SchemaDelete);
    public_group.POST("/base/user-pg-consumption-list", middleware::ServiceKeyAuth,
                      v1::system::BaseApi::GetPgConsumptionList);

    InstallPlugin(*engine);
    global::Log().Info("router register success");
    return engine;
}

}  // namespace app
