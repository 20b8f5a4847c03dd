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
// "config file changed: <name>" on standard output. A tree with a value that does not decode, or that fails a
// start-up check the current configuration passes, is refused whole: the current configuration stays, and each
// problem is printed and logged. Keys no section describes are named once on standard error. This is the
// watcher's callback.
void ApplyConfigChange(const config::ConfigLoader& loader, const std::string& name);

// Ends the process with status 1 when the configuration loaded at start cannot be used: each value that did not
// decode, or else each value the start-up checks refuse, is named on standard error. Called right after loading.
void RefuseUnusableConfiguration(const config::ConfigLoader& loader);

// Chooses and reads the file, starts watching it, stores the decoded configuration (with autocode.root set to
// the parent of the working directory) and the loader in the process-wide state, and returns the loader. Values
// that do not decode are printed on standard output and keys no section describes named on standard error; the
// process ends when the file cannot be chosen or read.
std::shared_ptr<config::ConfigLoader> LoadConfiguration(int argc, char** argv);

}  // namespace app
