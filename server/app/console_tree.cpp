/*
 * Serves the browser console's folder as static files and decides how long browsers may cache each
 * one. ServeConsole normalises the configured path and registers a route group whose step sets the
 * headers before the static handler runs. That step cuts the mount path off the request path and
 * passes the rest to ConsoleCacheControl, which relies on HashedName to spot files whose content
 * is fixed by their name.
 */
#include "app/console_tree.h"

#include <cctype>
#include <filesystem>
#include <string>

#include "global/global.h"
#include "platform/http/context.h"
#include "platform/http/engine.h"
#include "platform/log/logger.h"

namespace app {

namespace {

// "name-HASH.ext" with the bundler's 8-character base64url content hash.
bool HashedName(std::string_view file) {
    constexpr std::size_t kHash = 8;
    const std::size_t dot = file.rfind('.');
    // The limit of 10 leaves room for one name character, the dash and the hash: "a-12345678.js"
    // has its dot at 10 and passes.
    if (dot == std::string_view::npos || dot + 1 == file.size() || dot < kHash + 2) return false;
    // The dash is looked for at a fixed place because the hash may itself contain dashes, as in
    // "index-Ab12_x-9.js".
    if (file[dot - kHash - 1] != '-') return false;
    for (std::size_t i = dot - kHash; i < dot; ++i) {
        const unsigned char ch = static_cast<unsigned char>(file[i]);
        if (!std::isalnum(ch) && ch != '-' && ch != '_') return false;
    }
    return true;
}

}  // namespace

std::string_view ConsoleCacheControl(std::string_view rel) {
    constexpr std::string_view kAssets = "assets/";
    if (rel.substr(0, kAssets.size()) == kAssets) {
        const std::string_view file = rel.substr(kAssets.size());
        // Only files directly in assets/ qualify; one in a subfolder gets no-cache.
        if (file.find('/') == std::string_view::npos && HashedName(file))
            return "public, max-age=31536000, immutable";
    }
    return "no-cache";
}

void ServeConsole(http::Engine& engine, const config::System& system) {
    std::string path = system.console_path;
    while (!path.empty() && path.back() == '/') path.pop_back();
    // A configured "/" is trimmed to nothing as well, so it also turns the console off.
    if (path.empty()) return;
    std::error_code ec;
    if (!std::filesystem::is_directory(system.console_dir, ec))
        global::Log().Warn("console folder not found; the console is not served until it is built",
                           {{"dir", system.console_dir}, {"path", path + "/"}});
    // "<path>" itself is answered by the router's trailing-slash redirect to "<path>/".
    const std::size_t prefix = path.size() + 1;
    // prefix is captured by value because the step outlives this function. For "/console" it is 9,
    // so "/console/index.html" yields "index.html".
    http::RouterGroup console = engine.Group("", http::NonBlocking([prefix](http::Context& c) {
                                                 const std::string& p = c.Path();
                                                 const std::string_view rel =
                                                     p.size() > prefix ? std::string_view(p).substr(prefix) : "";
                                                 c.SetHeader("Cache-Control", ConsoleCacheControl(rel));
                                                 c.SetHeader("X-Content-Type-Options", "nosniff");
                                             }));
    console.Static(path, system.console_dir, false);
}

}  // namespace app
