#pragma once
// AutoCodePluginService: plug-ins in the source tree. Installation unpacks an uploaded zip archive in the working
// directory's "zdk-plug-temp/" and copies its server part into autocode.root + server + "/plugin/" and its browser
// part into autocode.root + web + "/plugin/"; the scaffold renders resource/plug_template into a new plug-in folder.
// Both run one at a time with the code generator.
#include <string>

#include "model/system/request/sys_auto_plug.h"
#include "utils/result.h"

namespace runtime {
class Facilities;
}
namespace service {
class Lock;
}

namespace service::system {

inline constexpr std::string_view kPlugWorkDir = "./zdk-plug-temp/";

// Positions, in the unpacked path list, of the browser and the server part; -1 when absent.
struct InstalledPlugin {
    int web = -1;
    int server = -1;
};

class AutoCodePluginService {
public:
    AutoCodePluginService(const runtime::Facilities& env, service::Lock& generation_lock)
        : env_(env), generation_lock_(generation_lock) {}

    // `upload` is the uploaded archive's temporary file, `filename` the name it was sent with. The working
    // directory is removed on every way out.
    utils::Result<InstalledPlugin> InstallPlugin(const std::string& upload, const std::string& filename);

    // Renders the plug-in templates for `request` into autocode.root + server + server-plug (filled with the
    // plug-in's snake name).
    utils::Result<void> CreatePlug(model::system::request::AutoPlugReq request);

private:
    const runtime::Facilities& env_;
    service::Lock& generation_lock_;  // shared with code generation
};

}  // namespace service::system
