#include "app/configuration.h"

#include <yaml-cpp/yaml.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "config/loader.h"
#include "config/yaml.h"
#include "global/global.h"
#include "initialize/settings_check.h"
#include "platform/log/logger.h"
#include "platform/log/stdout_writer.h"

namespace app {
namespace {

// Orders the first decode at start against reloads, so that the snapshot stored last comes from the newest tree.
std::mutex g_apply_mu;

// Keys already warned about: a key the records do not describe is named once per process, not at every reload.
std::vector<std::string>& WarnedKeys() {
    static auto* keys = new std::vector<std::string>();  // guarded by g_apply_mu; outlives the watcher thread
    return *keys;
}

void WarnUnknownKeys(const YAML::Node& tree) {
    std::vector<std::string>& warned = WarnedKeys();
    for (const std::string& key : config::UnknownKeys(tree)) {
        bool seen = false;
        for (const std::string& w : warned) seen = seen || w == key;
        if (seen) continue;
        warned.push_back(key);
        std::fprintf(stderr, "unknown configuration key %s: ignored\n", key.c_str());
    }
    std::fflush(stderr);
}

bool Contains(const std::vector<std::string>& list, const std::string& text) {
    for (const std::string& s : list)
        if (s == text) return true;
    return false;
}

}  // namespace

void ApplyConfigChange(const config::ConfigLoader& loader, const std::string& name) {
    std::lock_guard lock(g_apply_mu);
    logging::StdoutLine("config file changed: " + name);
    YAML::Node tree = loader.Tree();
    WarnUnknownKeys(tree);
    std::vector<std::string> problems;
    // A file the server could not start with is not taken in part either: the running configuration stays whole.
    // The refusal covers what the file breaks (a value that does not decode, or a check the running configuration
    // passes and the new one fails), so a process started on a lenient load still follows harmless edits.
    // The edit may run again when another writer swapped first; the outcome of the run that landed counts.
    global::UpdateConfig([&](config::Server& server) {
        config::Server next = server;
        problems = config::DecodeServer(tree, next);
        const std::vector<std::string> before = initialize::CheckSettings(server);
        for (const std::string& p : initialize::CheckSettings(next))
            if (!Contains(before, p)) problems.push_back(p);
        if (problems.empty()) server = std::move(next);
    });
    if (problems.empty()) return;
    for (const std::string& p : problems) {
        logging::StdoutLine(p);
        global::Log().Error("config file change refused", {{"error", p}});
    }
    logging::StdoutLine("config file change refused: the running configuration stays");
}

void RefuseUnusableConfiguration(const config::ConfigLoader& loader) {
    config::Server scratch;
    std::vector<std::string> problems = config::DecodeServer(loader.Tree(), scratch);
    if (problems.empty()) problems = initialize::CheckSettings(*global::Config());
    if (problems.empty()) return;
    for (const std::string& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
    std::fprintf(stderr, "the configuration file %s cannot be used\n", loader.Path().c_str());
    std::fflush(stderr);
    if (auto current = global::ConfigLoader()) current->StopWatching();
    std::exit(1);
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
        const YAML::Node tree = loader->Tree();
        WarnUnknownKeys(tree);
        for (const std::string& e : config::DecodeServer(tree, *snapshot)) logging::StdoutLine(e);
        // The generator writes into the source tree one level above the server directory; the file's value
        // is not used.
        snapshot->autocode.root = config::ParentOfWorkingDirectory();
        global::StoreConfig(std::move(snapshot));
    }
    global::SetConfigLoader(loader);
    return loader;
}

}  // namespace app
