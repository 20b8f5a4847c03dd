#pragma once
// The running configuration: an immutable snapshot behind an atomic pointer. Readers take the current snapshot;
// the loader and the watcher swap a whole new one in; nobody edits a snapshot in place.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "config/server.h"

namespace runtime {

class Configuration {
public:
    Configuration();
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    // The current snapshot; never null (an empty configuration before loading).
    std::shared_ptr<const config::Server> Current() const;

    void Store(std::shared_ptr<const config::Server> snapshot);
    // Copies the current snapshot, applies `edit` and swaps the copy in; retried when another writer swapped
    // first, so concurrent edits are never lost.
    void Update(const std::function<void(config::Server&)>& edit);

private:
    std::atomic<std::shared_ptr<const config::Server>> snapshot_;
    // Bumped after every swap. Readers keep the snapshot they saw last per thread and load the shared one only
    // when the count moved: loading an atomic shared_ptr takes a lock that every request would contend on.
    std::atomic<std::uint64_t> version_{1};
    const std::uint64_t id_;  // tells apart holders in a thread's cache
};

}  // namespace runtime
