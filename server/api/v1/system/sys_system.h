#pragma once
// SystemApi: the console's system page — the configuration, the host's statistics and the self-restart.
#include "api/v1/answers.h"

namespace http {
class Context;
}
namespace runtime {
class Facilities;
}
namespace service::system {
class SystemConfigService;
}  // namespace service::system

namespace v1::system {

class SystemApi {
public:
    SystemApi(const runtime::Facilities& env, service::system::SystemConfigService& system_config)
        : env_(env), answers_(env), system_config_(system_config) {}

    void GetSystemConfig(http::Context& c);  // POST /system/getSystemConfig
    void SetSystemConfig(http::Context& c);  // POST /system/setSystemConfig
    void GetServerInfo(http::Context& c);    // POST /system/getServerInfo
    void ReloadSystem(http::Context& c);     // POST /system/reloadSystem

private:
    const runtime::Facilities& env_;
    Answers answers_;
    service::system::SystemConfigService& system_config_;
};

}  // namespace v1::system
