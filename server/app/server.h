#pragma once
// Serving: the HTTP engine with templates and static pages, the listen address and the server limits.
#include <memory>
#include <string>

namespace http { class Engine; class Server; }

namespace app {

// A server on `address` (":8888": every interface) with a 1 MiB header limit and 20 s limits for reading the
// header and writing the answer; SIGHUP restarts it gracefully, SIGINT and SIGTERM stop it.
std::unique_ptr<http::Server> initServer(const std::string& address, const http::Engine& engine);

// Brings up Redis when configured, builds the engine, loads the page templates, binds the listen address and
// serves until a stop or restart has drained. Returns 0, or the exit status when start-up must end (no page
// template, the address cannot be bound).
int RunWindowsServer();

}  // namespace app
