/*
 * Rewrites the server's configuration file for a new cluster from a few request values, the
 * deployment's own credentials and a set of fixed settings. UpdateConfig fetches the loader and
 * the current settings and hands both to RewriteConfig, which does the work in a strict order:
 * check the input, check the shape of the existing database list, merge the list, set the single
 * keys, write the file once. Bad input comes back as a refusal, while a missing loader or a
 * malformed list throws. DatabaseKeys serves both the list entries and the "mysql" section, so the
 * two get the same account and pool limits.
 */
#include "service/system/config_rewrite_service.h"

#include <arpa/inet.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "config/loader.h"
#include "config/misc.h"
#include "config/yaml.h"
#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "service/stores.h"

namespace service::system {

namespace {

// The aliases double as database names: DatabaseKeys writes the same text to "alias-name" and
// "db-name".
constexpr const char* kToolsAlias = "varnok_dba_tools_db";
constexpr const char* kMetadataAlias = "varnok_metadata_db";
constexpr const char* kMysqlOptions = "charset=utf8mb4&parseTime=True&loc=Local";

// Texts are tagged so that the writer quotes those that would read back as numbers or flags ("3306", "true").
YAML::Node Text(const std::string& s) {
    // The tag belongs to this one node, so numbers and flags must go through Int and Flag to stay
    // unquoted.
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
    // A vector of pairs, not a map, because the order of insertion is the order in which the keys
    // are set. The list_entry switch moves only "db-name": before "config" in a list entry, after
    // it in the "mysql" section.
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

// An IPv4 or IPv6 address, or a host name of dot-separated labels (letters, digits, inner hyphens; at most 63 bytes
// each, 253 in all).
bool IsHostAddress(const std::string& text) {
    if (text.empty() || text.size() > 253 || text.find('\0') != std::string::npos) return false;
    // Sixteen bytes hold an IPv6 address, the larger of the two results; only the return value is
    // used.
    unsigned char buf[16];
    if (inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1) return true;
    std::size_t start = 0;
    bool all_numeric = true;
    while (true) {
        // Without a further dot, find gives npos and min turns it into the text's end, so the last
        // label is checked like the others. "db-1.local" yields "db-1" and "local"; "db." ends in
        // an empty label and is refused.
        const std::size_t end = std::min(text.find('.', start), text.size());
        const std::string label = text.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            // std::isalnum and std::isdigit are undefined for negative values, hence the unsigned
            // char.
            const auto u = static_cast<unsigned char>(c);
            if (!std::isalnum(u) && c != '-') return false;
            // A letter or a hyphen in one label is enough to make the whole text a name.
            if (!std::isdigit(u)) all_numeric = false;
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    return !all_numeric;  // "10.1.2" or "300.1.1.1" is a mistyped address, not a name
}

// A port number 1-65535 in plain decimal (no sign, spaces or leading zeros).
bool IsPort(const std::string& text) {
    // The length limit also keeps std::stoi below from overflowing, since five digits fit an int.
    // The leading zero test refuses "0" itself as well as "08080".
    if (text.empty() || text.size() > 5 || text.front() == '0') return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    // The lower bound is already settled, so only the upper one is left: "65535" passes and
    // "65536" does not.
    return std::stoi(text) <= 65535;
}

// Gives the first problem found, or nullopt when all four values are good. The text names the
// request's field, so the caller can tell which one to correct.
std::optional<utils::Error> CheckAddresses(const model::system::request::UserConfig& rq) {
    const auto invalid = [](std::string what) {
        return utils::Refusal(utils::ErrorKind::kInvalid, {}, std::move(what));
    };
    if (!IsHostAddress(rq.MasterIp)) return invalid("master_ip is not a host name or IP address");
    if (!IsPort(rq.MasterPort)) return invalid("master_port is not a port number (1-65535)");
    if (!IsHostAddress(rq.ComIp)) return invalid("com_ip is not a host name or IP address");
    if (!IsPort(rq.ComPort)) return invalid("com_port is not a port number (1-65535)");
    return std::nullopt;
}

}  // namespace

// The request supplies only addresses, ports and the saas value; account, password and signing key
// come from the deployment's settings.
utils::Result<void> RewriteConfig(config::ConfigLoader& loader, const model::system::request::UserConfig& rq,
                                  const config::Saas& deployment) {
    // Every address and port is checked before anything is set: a value with a line break, a comment or a NUL
    // byte would otherwise reach the file.
    if (auto bad = CheckAddresses(rq)) return *bad;
    // Writing empty credentials or an empty signing key would leave the next start without databases and with forgeable
    // tokens.
    if (deployment.metadata_username.empty())
        return utils::Refusal(utils::ErrorKind::kRefused, {},
                              "saas.metadata-username is not set: the rewrite needs the cluster databases' account");
    if (deployment.default_signing_key.empty())
        return utils::Refusal(utils::ErrorKind::kRefused, {},
                              "saas.default-signing-key is not set: the rewrite needs the deployment's signing key");

    // The existing entries are updated in place; none is added or removed, so an empty list stays
    // empty.
    YAML::Node list = loader.Get("db-list");
    if (!list.IsSequence()) throw std::runtime_error("db-list is not a list of database entries");
    // The whole list is checked before the first merge, so a bad third entry cannot leave the
    // first two already changed.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!list[i].IsMap()) throw std::runtime_error("db-list entry " + std::to_string(i) + " is not a mapping");

    for (std::size_t i = 0; i < list.size(); ++i) {
        YAML::Node update(YAML::NodeType::Map);
        // The position decides the alias: the entry at index 1 gets the metadata database, every
        // other index the tools database.
        for (auto& [key, value] : DatabaseKeys(rq, deployment, true, i == 1 ? kMetadataAlias : kToolsAlias))
            update[key] = value;
        // Keys not set here (added by hand, for instance) stay in the entry.
        YAML::Node entry = list[i];
        // A YAML::Node is a handle to shared data, so merging into entry changes the element
        // inside list, which is then handed to the loader as a whole.
        config::MergeYaml(entry, update);
    }
    loader.Set("db-list", list);

    // The remaining settings are gathered as dotted paths, section first, and set in this order.
    Keys keys;
    keys.emplace_back("mgr-server.mgr-ip", Text(rq.ComIp));
    keys.emplace_back("mgr-server.mgr-port", Text(rq.ComPort));
    // The prefix turns "port" into "mysql.port", so these keys land in the "mysql" section with
    // the tools alias.
    for (auto& [key, value] : DatabaseKeys(rq, deployment, false, kToolsAlias))
        keys.emplace_back("mysql." + key, value);
    // From here on the values are fixed, except the signing key and the saas value; settings
    // changed by hand under these keys are overwritten.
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

    // The file is written once, after every key is set, so an early return or a throw above leaves
    // it as it was.
    if (auto err = loader.WriteConfig()) return utils::Failure(*err);
    return {};
}

// Throws without a loader, since that is a set-up error and not something the request can cure.
// The object returned by Config() lives until the full expression ends, so the saas reference
// stays valid throughout RewriteConfig.
utils::Result<void> ConfigRewriteService::UpdateConfig(const model::system::request::UserConfig& rq) {
    auto loader = stores_.config_file();
    if (!loader) throw std::runtime_error("the configuration loader is not set up");
    return RewriteConfig(*loader, rq, env_.Config()->saas);
}

}  // namespace service::system
