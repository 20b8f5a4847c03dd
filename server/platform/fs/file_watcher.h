#pragma once
// Watches one file through its directory (inotify), so that replacing the file by a rename, re-creating it or
// swapping a symbolic link is seen as well as writing it in place. Bursts of events (editors and atomic writers
// produce several) are reported once, after the file has been quiet for a moment; a change that arrives after a
// report always produces another report, so the last content is never missed.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/fs/unique_fd.h"

namespace fswatch {

enum class Change {
    Written,     // closed after writing
    Created,     // created, or moved into place over the old file
    Retargeted,  // a symbolic link on the way to the file now leads to another file
    Removed,     // deleted (or its directory went away); watching has ended
};

struct Event {
    Change change;
    // The directory as given joined with the entry that changed ("config.yaml", "/etc/app/config.yaml",
    // "/etc/app/..data" for a link swap one level up).
    std::string name;
};

struct WatchOptions {
    std::chrono::milliseconds quiet{100};       // a burst ends after this long without further events
    std::chrono::milliseconds max_delay{1000};  // a never-ending burst is still reported this often
};

class FileWatcher {
public:
    // Called on the watcher's own thread, one event at a time. It must not destroy the watcher; exceptions it
    // throws are dropped.
    using Callback = std::function<void(const Event&)>;

    // Starts watching at once. Throws std::system_error when the file's directory cannot be watched.
    FileWatcher(std::filesystem::path file, Callback on_event, WatchOptions options = {});
    ~FileWatcher();

    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Ends watching and joins the thread; events not yet reported are dropped. Safe to call more than once.
    void Stop();

    // False once the file was removed or Stop was called.
    bool Active() const { return active_.load(); }

private:
    struct State;
    void Run();

    Callback on_event_;
    WatchOptions options_;
    std::unique_ptr<State> state_;  // touched only by the watcher thread once it runs
    fsfd::UniqueFd inotify_fd_;
    fsfd::UniqueFd stop_fd_;
    std::atomic<bool> active_{true};
    std::mutex stop_mu_;  // Stop may be called from several threads
    std::thread thread_;
};

}  // namespace fswatch
