#pragma once
// The built browser console served as a static tree on the API's own origin (system.console-dir under
// system.console-path).
#include <string_view>

#include "config/system.h"

namespace http {
class Engine;
}

namespace app {

// Registers the tree unless the path is empty. A folder missing at start is logged once as a warning (the API
// serves all the same; a folder built later is picked up without a restart).
void ServeConsole(http::Engine& engine, const config::System& system);

// The Cache-Control value of a file of the console tree by its path below the tree: files under assets/ whose names
// carry the build's content hash never change and are kept for a year; everything else (index.html above all, which
// names the current hashed files) is checked with the server on every use.
std::string_view ConsoleCacheControl(std::string_view rel);

}  // namespace app
