#pragma once
// SystemApi: the console's system page — the configuration, the host's statistics and the self-restart.
namespace http {
class Context;
}

namespace v1::system {

struct SystemApi {
    static void GetSystemConfig(http::Context& c);  // POST /system/getSystemConfig
    static void SetSystemConfig(http::Context& c);  // POST /system/setSystemConfig
    static void GetServerInfo(http::Context& c);    // POST /system/getServerInfo
    static void ReloadSystem(http::Context& c);     // POST /system/reloadSystem
};

}  // namespace v1::system
