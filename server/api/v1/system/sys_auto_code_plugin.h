#pragma once
// AutoCodePluginApi: plug-in handlers of the code generator (/autoCode/...): the scaffold of a new plug-in and the
// installation of an uploaded one.
#include "api/v1/answers.h"

namespace http {
class Context;
}
namespace runtime {
class Facilities;
}
namespace service::system {
class AutoCodePluginService;
}  // namespace service::system

namespace v1::system {

class AutoCodePluginApi {
public:
    AutoCodePluginApi(const runtime::Facilities& env, service::system::AutoCodePluginService& plugins)
        : env_(env), answers_(env), plugins_(plugins) {}

    void CreatePlug(http::Context& c);     // POST /autoCode/createPlug
    void InstallPlugin(http::Context& c);  // POST /autoCode/installPlugin, multipart file "plug"

private:
    const runtime::Facilities& env_;
    Answers answers_;
    service::system::AutoCodePluginService& plugins_;
};

}  // namespace v1::system
