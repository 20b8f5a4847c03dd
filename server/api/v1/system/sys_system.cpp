#include "api/v1/system/sys_system.h"

#include <string>

#include <nlohmann/json.hpp>

#include "api/v1/system/console_failure.h"
#include "config/json.h"
#include "global/global.h"
#include "model/common/response/response.h"
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "service/system/sys_system.h"
#include "utils/reload.h"

namespace v1::system {

using common::response::FailWithMessage;
using service::system::SystemConfigService;

void SystemApi::GetSystemConfig(http::Context& c) {
    nlohmann::ordered_json data = {{"config", config::ServerToJson(SystemConfigService().GetSystemConfig())}};
    common::response::OkWithDetailed(data, global::Translate("general.getDataSuccess"), c);
}

void SystemApi::SetSystemConfig(http::Context& c) {
    nlohmann::json body;
    if (std::string err = c.BindJSON(body); !err.empty()) return FailWithMessage(err, c);
    // Over the running configuration: a section the page leaves out keeps its values instead of being emptied.
    config::Server next = SystemConfigService().GetSystemConfig();
    if (body.is_object() && body.contains("config") && !body["config"].is_null()) {
        std::vector<std::string> errors = config::ServerFromJson(body["config"], next);
        if (!errors.empty()) {
            std::string text;
            for (const auto& e : errors) text += (text.empty() ? "" : "; ") + e;
            return FailWithMessage(text, c);
        }
    }
    if (auto done = SystemConfigService().SetSystemConfig(next); !done)
        return FailLogged(done.error(), "general.setupFailErr", "general.setupFail", c);
    common::response::OkWithMessage(global::Translate("general.setupSuccess"), c);
}

void SystemApi::GetServerInfo(http::Context& c) {
    auto info = SystemConfigService().GetServerInfo();
    if (!info) {
        global::Log().Error(info.error().text, {{"err", info.error().message}});
        return FailLogged(info.error(), "general.getDataFail", "general.getDataFailErr", c);
    }
    nlohmann::ordered_json data = {{"server", utils::ToJson(*info)}};
    common::response::OkWithDetailed(data, global::Translate("general.getDataSuccess"), c);
}

void SystemApi::ReloadSystem(http::Context& c) {
    if (auto failed = utils::Reload()) {
        return FailLogged(utils::Failure(*failed), "sys_system.rebootFail", "sys_system.rebootFailErr", c);
    }
    common::response::OkWithMessage(global::Translate("sys_system.rebootSuccess"), c);
}

}  // namespace v1::system
