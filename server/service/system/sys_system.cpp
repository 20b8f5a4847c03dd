/*
 * Hands out a copy of the running configuration, writes a changed one through the configuration
 * loader and collects host statistics.
 */
#include "service/system/sys_system.h"

#include "config/loader.h"
#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "service/stores.h"

namespace service::system {

config::Server SystemConfigService::GetSystemConfig() { return *env_.Config(); }

utils::Result<void> SystemConfigService::SetSystemConfig(const config::Server& config) {
    auto loader = stores_.config_file();
    if (!loader) return utils::Failure("no configuration file is loaded");
    if (auto err = loader->WriteServer(config)) return utils::Failure(*err);
    return {};
}

utils::Result<utils::ServerInfo> SystemConfigService::GetServerInfo() {
    utils::ServerInfo info;
    // The unary plus turns each lambda into a plain function pointer, giving the list one element
    // type. The steps fill the same `info` in turn; the first failure discards what was gathered
    // and returns its error.
    for (auto* step : {+[](utils::ServerInfo& i) { return utils::InitOS(i); },
                       +[](utils::ServerInfo& i) { return utils::InitCPU(i); },
                       +[](utils::ServerInfo& i) { return utils::InitRAM(i); },
                       +[](utils::ServerInfo& i) { return utils::InitDisk(i); }}) {
        if (auto done = step(info); !done) return done.error();
    }
    return info;
}

}  // namespace service::system
