#pragma once
// The configuration of the running process: the file chosen at start, the snapshot every reader takes, and the
// watcher that swaps in a new snapshot when the file changes.
#include <memory>
#include <string>

namespace config {
class ConfigLoader;
}

namespace app {

// Decodes the loader's current tree over a copy of the current configuration and swaps it in; prints
// "config file changed: <name>" and any decoding errors on standard output. This is the watcher's callback.
void ApplyConfigChange(const config::ConfigLoader& loader, const std::string& name);

// Chooses and reads the file, starts watching it, stores the decoded configuration (with autocode.root set to
// the parent of the working directory) and the loader in the process-wide state, and returns the loader. Ends
// the process when the file cannot be chosen or read.
std::shared_ptr<config::ConfigLoader> LoadConfiguration(int argc, char** argv);

}  // namespace app
