#pragma once
// The configuration rewrite: points the database list, the primary database and the management service at a new
// cluster, resets the other sections to the deployment's defaults and writes the file back. The file watcher then
// reloads the running configuration; connections opened at start stay as they are until the next start.
#include "model/system/request/sys_config.h"
#include "utils/result.h"

namespace config {
struct Saas;
class ConfigLoader;
}

namespace runtime {
class Facilities;
}
namespace service {
struct Stores;
}

namespace service::system {

class ConfigRewriteService {
public:
    ConfigRewriteService(const runtime::Facilities& env, const service::Stores& stores)
        : env_(env), stores_(stores) {}

    // On the process's loader with the current saas settings.
    utils::Result<void> UpdateConfig(const model::system::request::UserConfig& rq);

private:
    const runtime::Facilities& env_;
    const service::Stores& stores_;
};

// Sets the keys on `loader` and writes its file. Refused, with nothing changed, while `deployment` lacks the databases'
// user name (metadata-username) or the signing key (default-signing-key). Throws std::runtime_error, with nothing
// changed, when the loader's db-list is absent or not a list of mappings. A failed write is the error; the values set
// stay in the loader and go out with its next write.
utils::Result<void> RewriteConfig(config::ConfigLoader& loader, const model::system::request::UserConfig& rq,
                                  const config::Saas& deployment);

}  // namespace service::system
