#pragma once
// Serving a directory tree (RouterGroup::Static): files by their path below the root, index.html for a directory,
// optionally an HTML listing. Internal to the HTTP layer.
#include <string>

#include "platform/http/context.h"

namespace http {

// The handler of a tree registered under `prefix` (no trailing '/'): serves `root` + the request path after the
// prefix, never anything outside `root`.
Handler StaticTreeHandler(std::string prefix, std::string root, bool list_directories);

}  // namespace http
