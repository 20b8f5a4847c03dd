#include "api/v1/system/sys_system.h"

#include <nlohmann/json.hpp>
#include <string>

#include "config/json.h"
#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "model/common/response/response.h"
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "service/system/authority_reach.h"
#include "service/system/sys_system.h"
#include "utils/claims.h"
#include "utils/reload.h"
#include "utils/secret_fields.h"

namespace v1::system {

using service::system::SystemConfigService;

namespace {

constexpr std::int64_t kMinCaptchaLength = 4;
constexpr std::int64_t kMaxCaptchaLength = 8;

// The configuration holds the signing key and every password: over HTTP it belongs to the root roles alone, whatever
// the access policy grants. True when the request was refused (the answer is given).
bool RefusedUnlessRoot(const Answers& answers, http::Context& c) {
    const runtime::Facilities& env = answers.env();
    const std::uint64_t role = utils::GetUserAuthorityId(c, env);
    if (service::system::AuthorityReach::IsRootRole(env, role)) return false;
    env.Log().Warn("system configuration refused to a role that is not a root role",
               {{"authorityId", std::to_string(role)}, {"path", c.Path()}});
    answers.Refusal(c, "只有根角色可以读取或修改系统配置");
    return true;
}

// What only the file may change: the refusal text naming the key, or "" when `next` keeps to the rules.
std::string FileOnlyChange(const config::Server& running, const config::Server& next) {
    if (next.system.env != running.system.env) return "system.env 只能在配置文件中修改";
    if (next.jwt.signing_key != running.jwt.signing_key) return "jwt.signing-key 只能在配置文件中修改";
    // Which roles stand above every limit, and which program the collection job starts, are the host's decisions.
    if (next.system.root_authorities != running.system.root_authorities)
        return "system.root-authorities 只能在配置文件中修改";
    if (next.system.chromedriver_path != running.system.chromedriver_path)
        return "system.chromedriver-path 只能在配置文件中修改";
    // The console folder is served to anyone: which folder that is stays the host's decision.
    if (next.system.console_dir != running.system.console_dir)
        return "system.console-dir 只能在配置文件中修改";
    if (next.system.console_path != running.system.console_path)
        return "system.console-path 只能在配置文件中修改";
    if (next.captcha.key_long != running.captcha.key_long &&
        (next.captcha.key_long < kMinCaptchaLength || next.captcha.key_long > kMaxCaptchaLength)) {
        return "captcha.key-long 必须在 " + std::to_string(kMinCaptchaLength) + " 到 " +
               std::to_string(kMaxCaptchaLength) + " 之间";
    }
    return {};
}

}  // namespace

void SystemApi::GetSystemConfig(http::Context& c) {
    if (RefusedUnlessRoot(answers_, c)) return;
    nlohmann::ordered_json config = config::ServerToJson(system_config_.GetSystemConfig());
    utils::MaskSecretValues(config);
    nlohmann::ordered_json data = {{"config", std::move(config)}};
    answers_.Data(c, data, "general.getDataSuccess");
}

void SystemApi::SetSystemConfig(http::Context& c) {
    if (RefusedUnlessRoot(answers_, c)) return;
    nlohmann::json body;
    if (std::string err = c.BindJSON(body); !err.empty()) return answers_.Refusal(c, err);
    // Over the running configuration: a section the page leaves out keeps its values instead of being emptied.
    const config::Server running = system_config_.GetSystemConfig();
    config::Server next = running;
    if (body.is_object() && body.contains("config") && !body["config"].is_null()) {
        nlohmann::json& sent = body["config"];
        // The page shows secrets masked: where the mask comes back, the stored value stays.
        utils::KeepMaskedSecrets(sent, nlohmann::json(config::ServerToJson(running)));
        std::vector<std::string> errors = config::ServerFromJson(sent, next);
        if (!errors.empty()) {
            std::string text;
            for (const auto& e : errors) text += (text.empty() ? "" : "; ") + e;
            return answers_.Refusal(c, text);
        }
    }
    if (std::string refused = FileOnlyChange(running, next); !refused.empty()) return answers_.Refusal(c, refused);
    if (auto done = system_config_.SetSystemConfig(next); !done)
        return answers_.Failure(c, done.error(), "general.setupFailErr", "general.setupFail");
    answers_.Ok(c, "general.setupSuccess");
}

void SystemApi::GetServerInfo(http::Context& c) {
    auto info = system_config_.GetServerInfo();
    if (!info) {
        env_.Log().Error(info.error().text, {{"err", info.error().message}});
        return answers_.Failure(c, info.error(), "general.getDataFail", "general.getDataFailErr");
    }
    nlohmann::ordered_json data = {{"server", utils::ToJson(*info)}};
    answers_.Data(c, data, "general.getDataSuccess");
}

void SystemApi::ReloadSystem(http::Context& c) {
    if (RefusedUnlessRoot(answers_, c)) return;
    if (auto failed = utils::Reload()) {
        return answers_.Failure(c, utils::Failure(*failed), "sys_system.rebootFail", "sys_system.rebootFailErr");
    }
    answers_.Ok(c, "sys_system.rebootSuccess");
}

}  // namespace v1::system
