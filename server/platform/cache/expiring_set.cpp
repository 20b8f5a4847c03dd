/*
 * Keeps texts in hash maps split over shards, each with its own lock, and stores with every text
 * the time at which it lapses. The text's hash picks the shard, so adding, looking up and removing
 * lock just one, while Size and Sweep walk through them all. The latest time point the clock can
 * express stands for "never", which lets one comparison serve both kinds of entry.
 */
#include "platform/cache/expiring_set.h"

#include <algorithm>
#include <mutex>

namespace cache {

namespace {

constexpr std::chrono::nanoseconds kLongestSweepInterval = std::chrono::minutes(1);

// The expiry of an entry added at `now` for `lifetime`; a lifetime of zero or less never expires.
ExpiringSet::Clock::time_point ExpiryOf(ExpiringSet::Clock::time_point now, std::chrono::nanoseconds lifetime) {
    using TP = ExpiringSet::Clock::time_point;
    if (lifetime <= std::chrono::nanoseconds::zero()) return TP::max();
    // Comparing with the room left before adding keeps the sum from overflowing: a huge lifetime
    // becomes "never" instead of wrapping into the past.
    const auto room = std::chrono::duration_cast<std::chrono::nanoseconds>(TP::max() - now);
    if (lifetime >= room) return TP::max();
    return now + std::chrono::duration_cast<TP::duration>(lifetime);
}

}  // namespace

ExpiringSet::ExpiringSet(std::chrono::nanoseconds default_lifetime, Now now)
    : default_lifetime_(default_lifetime),
      sweep_interval_(default_lifetime > std::chrono::nanoseconds::zero()
                          ? std::min(default_lifetime, kLongestSweepInterval)
                          : kLongestSweepInterval),
      now_(std::move(now)) {}

ExpiringSet::Shard& ExpiringSet::ShardOf(std::string_view, std::size_t hash) const {
    // The low bits pick the map's bucket; the shard takes bits from higher up so both spread.
    return shards_[(hash >> 48) % kShards];
}

void ExpiringSet::Add(std::string_view text) { Add(text, default_lifetime_); }

void ExpiringSet::Add(std::string_view text, std::chrono::nanoseconds lifetime) {
    const auto now = Time();
    const auto expiry = ExpiryOf(now, lifetime);
    Shard& shard = ShardOf(text, Hash{}(text));
    std::unique_lock lock(shard.mu);
    // Sweeping comes before the lookup, since it may erase the very entry the iterator would point
    // to.
    if (now >= shard.next_sweep) {
        SweepLocked(shard, now);
        shard.next_sweep = now + std::chrono::duration_cast<Clock::duration>(sweep_interval_);
    }
    auto it = shard.entries.find(text);
    if (it == shard.entries.end())
        shard.entries.emplace(std::string(text), expiry);
    else
        it->second = expiry;
}

bool ExpiringSet::Contains(std::string_view text) const {
    const std::size_t hash = Hash{}(text);
    Shard& shard = ShardOf(text, hash);
    Clock::time_point expiry;
    {
        std::shared_lock lock(shard.mu);
        auto it = shard.entries.find(text);
        if (it == shard.entries.end()) return false;
        // Copied out so that the clock is read after the lock is released.
        expiry = it->second;
    }
    // Only entries found need the time.
    return expiry == Clock::time_point::max() || Time() < expiry;
}

bool ExpiringSet::Remove(std::string_view text) {
    const auto now = Time();
    Shard& shard = ShardOf(text, Hash{}(text));
    std::unique_lock lock(shard.mu);
    auto it = shard.entries.find(text);
    if (it == shard.entries.end()) return false;
    // An expired entry that was still in memory is erased too, but reported as not held.
    const bool live = now < it->second;
    shard.entries.erase(it);
    return live;
}

// Shards are locked one after another, so under concurrent changes the sum is no snapshot.
std::size_t ExpiringSet::Size() const {
    std::size_t n = 0;
    for (auto& shard : shards_) {
        std::shared_lock lock(shard.mu);
        n += shard.entries.size();
    }
    return n;
}

void ExpiringSet::Sweep() {
    const auto now = Time();
    for (auto& shard : shards_) {
        std::unique_lock lock(shard.mu);
        SweepLocked(shard, now);
    }
}

void ExpiringSet::SweepLocked(Shard& shard, Clock::time_point now) {
    // An entry expiring exactly at `now` goes, matching Contains, which needs the time to be
    // strictly before the expiry.
    std::erase_if(shard.entries, [now](const auto& entry) { return entry.second <= now; });
}

}  // namespace cache
