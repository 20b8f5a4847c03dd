#pragma once
// AutoCodePluginApi: plug-in handlers of the code generator (/autoCode/...): the scaffold of a new plug-in and the
// installation of an uploaded one.
namespace http {
class Context;
}

namespace v1::system {

struct AutoCodePluginApi {
    static void CreatePlug(http::Context& c);     // POST /autoCode/createPlug
    static void InstallPlugin(http::Context& c);  // POST /autoCode/installPlugin, multipart file "plug"
};

}  // namespace v1::system
