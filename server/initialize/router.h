#pragma once
// Builds the HTTP engine: fixed middleware, static trees, the public and private route groups, plug-ins.
#include <memory>
#include <string>
#include <vector>

namespace http { class Engine; class RouterGroup; }
namespace plugin { class Plugin; }

namespace initialize {

// The engine with every route and its middleware, in the order requests meet them.
std::unique_ptr<http::Engine> Routers();

// One line per route of `engine`: method, path, "public" or "private", "audited" or "plain", separated by single
// spaces, sorted by path and method. Static trees are listed with "static" in place of the audit flag.
std::vector<std::string> RouteListing(const http::Engine& engine);

// `server --routes`: builds the engine as serving would, prints RouteListing on standard output and returns the
// exit status. Nothing else is written to standard output.
int PrintRoutes();

// Installs the built-in plug-ins on the engine.
void InstallPlugin(http::Engine& engine);

// For each plug-in, in order: a sub-group at its RouterPath() under `group`, then Register on it.
void PluginInit(http::RouterGroup& group, const std::vector<std::shared_ptr<plugin::Plugin>>& plugins);

}  // namespace initialize
