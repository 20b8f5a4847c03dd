#include "app/configuration.h"

#include <yaml-cpp/yaml.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "config/loader.h"
#include "config/yaml.h"
#include "global/global.h"
#include "platform/log/logger.h"
#include "platform/log/stdout_writer.h"

namespace app {
namespace {

// Orders the first decode at start against reloads, so that the snapshot stored last comes from the newest tree.
std::mutex g_apply_mu;

}  // namespace

void ApplyConfigChange(const config::ConfigLoader& loader, const std::string& name) {
    std::lock_guard lock(g_apply_mu);
    logging::StdoutLine("config file changed: " + name);
    YAML::Node tree = loader.Tree();
    std::vector<std::string> errors;
    // The edit may run again when another writer swapped first; the errors of the run that landed are kept.
    global::UpdateConfig([&](config::Server& server) { errors = config::DecodeServer(tree, server); });
    for (const std::string& e : errors) logging::StdoutLine(e);
}

std::shared_ptr<config::ConfigLoader> LoadConfiguration(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    config::FileChoice choice = config::ChooseConfigFile(args, [](const char* name) { return std::getenv(name); });
    if (choice.path.empty()) {
        std::fputs(choice.message.c_str(), stderr);
        std::fflush(stderr);
        std::exit(choice.exit_status);
    }
    logging::Stdout(choice.announcement);

    auto loader = std::make_shared<config::ConfigLoader>(choice.path);
    if (auto err = loader->Read()) {
        std::fprintf(stderr, "Fatal error config file: %s \n", err->c_str());
        std::fflush(stderr);
        std::exit(1);
    }

    // The watcher holds a plain pointer: the loader stops it before it is destroyed.
    config::ConfigLoader* raw = loader.get();
    if (auto err = loader->Watch([raw](const std::string& name) { ApplyConfigChange(*raw, name); },
                                 [](const std::string& e) { global::Log().Error("error reading config file: " + e); }))
        global::Log().Error("watch config file: " + *err);

    {
        std::lock_guard lock(g_apply_mu);
        auto snapshot = std::make_shared<config::Server>();
        for (const std::string& e : config::DecodeServer(loader->Tree(), *snapshot)) logging::StdoutLine(e);
        // The generator writes into the source tree one level above the server directory; the file's value
        // is not used.
        snapshot->autocode.root = config::ParentOfWorkingDirectory();
        global::StoreConfig(std::move(snapshot));
    }
    global::SetConfigLoader(loader);
    return loader;
}

}  // namespace app
