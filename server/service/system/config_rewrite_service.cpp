#include "service/system/config_rewrite_service.h"

#include <yaml-cpp/yaml.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "config/misc.h"
#include "config/loader.h"
#include "config/yaml.h"
#include "global/global.h"

namespace service::system {

namespace {

constexpr const char* kToolsAlias = "varnok_dba_tools_db";
constexpr const char* kMetadataAlias = "varnok_metadata_db";
constexpr const char* kMysqlOptions = "charset=utf8mb4&parseTime=True&loc=Local";

// Texts are tagged so that the writer quotes those that would read back as numbers or flags ("3306", "true").
YAML::Node Text(const std::string& s) {
    YAML::Node n(s);
    n.SetTag("!");
    return n;
}
YAML::Node Int(std::int64_t v) { return YAML::Node(v); }
YAML::Node Flag(bool v) { return YAML::Node(v); }

using Keys = std::vector<std::pair<std::string, YAML::Node>>;

// The keys every database entry of the cluster gets, in the order they are set.
Keys DatabaseKeys(const model::system::request::UserConfig& rq, const config::Saas& deployment, bool list_entry,
                  const std::string& alias) {
    Keys k;
    k.emplace_back("path", Text(rq.MasterIp));
    k.emplace_back("port", Text(rq.MasterPort));
    k.emplace_back("disable", Flag(false));
    k.emplace_back("type", Text("mysql"));
    k.emplace_back("alias-name", Text(alias));
    if (list_entry) k.emplace_back("db-name", Text(alias));
    k.emplace_back("config", Text(kMysqlOptions));
    if (!list_entry) k.emplace_back("db-name", Text(alias));
    k.emplace_back("username", Text(deployment.metadata_username));
    k.emplace_back("password", Text(deployment.metadata_password));
    k.emplace_back("prefix", Text(""));
    k.emplace_back("singular", Flag(false));
    k.emplace_back("engine", Text(""));
    k.emplace_back("max-idle-conns", Int(10));
    k.emplace_back("max-open-conns", Int(100));
    k.emplace_back("log-mode", Text(""));
    k.emplace_back("log-zap", Flag(false));
    return k;
}

}  // namespace

utils::Result<void> RewriteConfig(config::ConfigLoader& loader, const model::system::request::UserConfig& rq,
                                  const config::Saas& deployment) {
    // Writing empty credentials or an empty signing key would leave the next start without databases and with forgeable
    // tokens.
    if (deployment.metadata_username.empty())
        return utils::Refusal(utils::ErrorKind::kRefused, {},
                              "saas.metadata-username is not set: the rewrite needs the cluster databases' account");
    if (deployment.default_signing_key.empty())
        return utils::Refusal(utils::ErrorKind::kRefused, {},
                              "saas.default-signing-key is not set: the rewrite needs the deployment's signing key");

    YAML::Node list = loader.Get("db-list");
    if (!list.IsSequence()) throw std::runtime_error("db-list is not a list of database entries");
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!list[i].IsMap()) throw std::runtime_error("db-list entry " + std::to_string(i) + " is not a mapping");

    for (std::size_t i = 0; i < list.size(); ++i) {
        YAML::Node update(YAML::NodeType::Map);
        for (auto& [key, value] : DatabaseKeys(rq, deployment, true, i == 1 ? kMetadataAlias : kToolsAlias))
            update[key] = value;
        // Keys not set here (added by hand, for instance) stay in the entry.
        YAML::Node entry = list[i];
        config::MergeYaml(entry, update);
    }
    loader.Set("db-list", list);

    Keys keys;
    keys.emplace_back("mgr-server.mgr-ip", Text(rq.ComIp));
    keys.emplace_back("mgr-server.mgr-port", Text(rq.ComPort));
    for (auto& [key, value] : DatabaseKeys(rq, deployment, false, kToolsAlias))
        keys.emplace_back("mysql." + key, value);
    keys.emplace_back("jwt.buffer-time", Text("1d"));
    keys.emplace_back("jwt.expires-time", Text("7d"));
    keys.emplace_back("jwt.issuer", Text("zeRoam"));
    keys.emplace_back("jwt.signing-key", Text(deployment.default_signing_key));
    keys.emplace_back("language.dir", Text("./resource/lang/"));
    keys.emplace_back("language.language", Text("zh"));
    keys.emplace_back("saas.saas", Text(rq.Saas));
    keys.emplace_back("system.addr", Int(8888));
    keys.emplace_back("system.db-type", Text("mysql"));
    keys.emplace_back("system.env", Text("public"));
    keys.emplace_back("system.iplimit-count", Int(15000));
    keys.emplace_back("system.iplimit-time", Int(3600));
    keys.emplace_back("system.oss-type", Text("local"));
    keys.emplace_back("system.use-multipoint", Flag(false));
    keys.emplace_back("system.use-redis", Flag(false));
    keys.emplace_back("zap.director", Text("log"));
    keys.emplace_back("zap.encode-level", Text("LowercaseColorLevelEncoder"));
    keys.emplace_back("zap.format", Text("console"));
    keys.emplace_back("zap.level", Text("info"));
    keys.emplace_back("zap.log-in-console", Flag(true));
    keys.emplace_back("zap.max-age", Int(0));
    keys.emplace_back("zap.prefix", Text("[server]"));
    keys.emplace_back("zap.show-line", Flag(true));
    keys.emplace_back("zap.stacktrace-key", Text("stacktrace"));
    keys.emplace_back("captcha.img-height", Int(80));
    keys.emplace_back("captcha.img-width", Int(240));
    keys.emplace_back("captcha.key-long", Int(6));
    keys.emplace_back("local.path", Text("uploads/file"));
    keys.emplace_back("local.store-path", Text("uploads/file"));
    for (const auto& [key, value] : keys) loader.Set(key, value);

    if (auto err = loader.WriteConfig()) return utils::Failure(*err);
    return {};
}

utils::Result<void> ConfigRewriteService::UpdateConfig(const model::system::request::UserConfig& rq) {
    auto loader = global::ConfigLoader();
    if (!loader) throw std::runtime_error("the configuration loader is not set up");
    return RewriteConfig(*loader, rq, global::Config()->saas);
}

}  // namespace service::system
