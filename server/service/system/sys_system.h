#pragma once
// SystemConfigService: the configuration as the console's system page reads and writes it, and the host's
// statistics.
#include "config/server.h"
#include "utils/result.h"
#include "utils/server_info.h"

namespace runtime {
class Facilities;
}
namespace service {
struct Stores;
}

namespace service::system {

class SystemConfigService {
public:
    SystemConfigService(const runtime::Facilities& env, const service::Stores& stores)
        : env_(env), stores_(stores) {}

    // A copy of the running configuration, every section included.
    config::Server GetSystemConfig();
    // Puts every section of `config` into the configuration loader and writes its file; the file watcher then
    // brings the running process up to date.
    utils::Result<void> SetSystemConfig(const config::Server& config);
    // Platform, processors (sampled for 200 ms: call it on a handler worker), memory, and the disk of "/".
    utils::Result<utils::ServerInfo> GetServerInfo();

private:
    const runtime::Facilities& env_;
    const service::Stores& stores_;
};

}  // namespace service::system
