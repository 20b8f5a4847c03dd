#pragma once
// Builds the HTTP engine: fixed middleware, static trees, the public and private route groups, plug-ins.
#include <memory>
#include <vector>

namespace http { class Engine; class RouterGroup; }
namespace plugin { class Plugin; }

namespace app {

// The engine with every route and its middleware, in the order requests meet them.
std::unique_ptr<http::Engine> Routers();

// Installs the built-in plug-ins on the engine.
void InstallPlugin(http::Engine& engine);

// For each plug-in, in order: a sub-group at its RouterPath() under `group`, then Register on it.
void PluginInit(http::RouterGroup& group, const std::vector<std::shared_ptr<plugin::Plugin>>& plugins);

}  // namespace app
