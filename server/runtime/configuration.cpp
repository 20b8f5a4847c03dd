/*
 * Publishes configuration snapshots to readers through a per-thread cache that is checked against
 * a version count. Writers swap the snapshot first and raise the count second, and readers take
 * them in the opposite order, so a stale snapshot is never cached under a newer count.
 */
#include "runtime/configuration.h"

#include <utility>

namespace runtime {

namespace {
std::atomic<std::uint64_t> g_next_id{1};
}

Configuration::Configuration()
    : snapshot_(std::make_shared<const config::Server>()), id_(g_next_id.fetch_add(1, std::memory_order_relaxed)) {}

std::shared_ptr<const config::Server> Configuration::Current() const {
    // One cached snapshot per thread, for the holder the thread read last (a process has one holder; tests may
    // build more).
    thread_local std::shared_ptr<const config::Server> seen_snapshot;
    // Holder ids start at 1, so 0 matches no holder and a thread's first call loads.
    thread_local std::uint64_t seen_id = 0;
    thread_local std::uint64_t seen_version = 0;
    const std::uint64_t version = version_.load(std::memory_order_acquire);
    if (seen_id != id_ || version != seen_version) {
        seen_snapshot = snapshot_.load(std::memory_order_acquire);
        seen_id = id_;
        seen_version = version;
    }
    return seen_snapshot;
}

void Configuration::Store(std::shared_ptr<const config::Server> snapshot) {
    snapshot_.store(std::move(snapshot), std::memory_order_release);
    version_.fetch_add(1, std::memory_order_acq_rel);
}

// `edit` may run several times, each on a fresh copy, so it should have no effects outside its
// argument. If it throws, nothing is swapped in.
void Configuration::Update(const std::function<void(config::Server&)>& edit) {
    auto current = snapshot_.load(std::memory_order_acquire);
    for (;;) {
        auto next = std::make_shared<config::Server>(*current);
        edit(*next);
        std::shared_ptr<const config::Server> desired = std::move(next);
        // On failure, `current` is refreshed with the stored snapshot, so the next round copies
        // the winner's changes.
        if (snapshot_.compare_exchange_weak(current, desired, std::memory_order_acq_rel)) {
            version_.fetch_add(1, std::memory_order_acq_rel);
            return;
        }
    }
}

}  // namespace runtime
