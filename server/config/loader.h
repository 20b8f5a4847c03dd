#pragma once
// The configuration file: choosing it, reading it, watching it and writing it back.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/server.h"
#include "platform/fs/file_watcher.h"

namespace YAML { class Node; }

namespace config {

// The loader bound to one YAML file. It keeps the file's whole tree, including keys the configuration records
// do not know, so that a write-back loses nothing. Called concurrently: the watcher thread re-reads the tree
// while request threads set keys and write the file.
class ConfigLoader {
public:
    explicit ConfigLoader(std::filesystem::path file);
    ~ConfigLoader();

    ConfigLoader(const ConfigLoader&) = delete;
    ConfigLoader& operator=(const ConfigLoader&) = delete;

    const std::filesystem::path& Path() const { return file_; }

    // Reads and parses the file. On failure the previous tree stays and the reader's error text is returned.
    std::optional<std::string> Read();

    // A deep copy of the current tree.
    YAML::Node Tree() const;
    // The value under a key; nested keys are joined with "." ("system.addr"). Undefined when absent.
    YAML::Node Get(std::string_view key) const;
    // Sets a key (nested keys joined with "."), creating the mappings on the way. A mapping is merged into the
    // mapping already there, so keys only the file has survive; any other value replaces what was there.
    void Set(std::string_view key, const YAML::Node& value);

    // Writes the whole tree to the file as YAML. The text goes to a temporary file in the same directory that
    // is then renamed over the file, so a reader never sees half a file. A symbolic link is followed and kept.
    std::optional<std::string> WriteConfig();
    // Sets every section from `server` (merged as Set does) and writes the file, as one step.
    std::optional<std::string> WriteServer(const config::Server& server);

    // Starts watching the file. On each change the file is read again (a failed read goes to `on_read_error` and
    // the previous tree is kept), then `on_change` runs on the watcher thread with the file name the event gave.
    // Removing the file ends watching. Returns the error when watching cannot start.
    using ChangeCallback = std::function<void(const std::string& name)>;
    using ReadErrorCallback = std::function<void(const std::string& error)>;
    std::optional<std::string> Watch(ChangeCallback on_change, ReadErrorCallback on_read_error = {},
                                     fswatch::WatchOptions options = {});
    void StopWatching();
    bool Watching() const;

private:
    std::optional<std::string> WriteLocked();

    const std::filesystem::path file_;
    mutable std::mutex mu_;  // guards tree_ and serialises writers of the file
    std::unique_ptr<YAML::Node> tree_;
    mutable std::mutex watch_mu_;
    std::unique_ptr<fswatch::FileWatcher> watcher_;
};

// How the configuration file was chosen from the command line and the environment.
struct FileChoice {
    std::string path;          // the file to read; empty when the process must end instead
    std::string announcement;  // the line (with its line break) for standard output
    int exit_status = 0;       // when `path` is empty
    std::string message;       // for standard error when `path` is empty
};

// Looks up an environment variable; null when unset.
using EnvLookup = std::function<const char*(const char*)>;

// `-c path` (also -c=path, --c) wins when non-empty, then the CONFIG variable, then the run mode of SERVER_MODE
// ("debug" when unset or empty: config.yaml; "release": config.release.yaml; "test": config.test.yaml). An
// unknown run mode ends the process whatever else is given, like an unknown option (status 2) or a request for
// help (status 0). `args` is the whole command line, program name first.
FileChoice ChooseConfigFile(const std::vector<std::string>& args, const EnvLookup& env);

// The absolute parent of the working directory; empty when the working directory is unknown.
std::string ParentOfWorkingDirectory();

}  // namespace config
