#pragma once
// The interface a plug-in implements to add its routes under a group of its own.
#include <string>

namespace http { class RouterGroup; }

namespace plugin {

class Plugin {
public:
    virtual ~Plugin() = default;
    // The plug-in's path segment under the group it is installed on.
    virtual std::string RouterPath() const = 0;
    // Registers the plug-in's routes in the group created for it.
    virtual void Register(http::RouterGroup& group) = 0;
};

}  // namespace plugin
