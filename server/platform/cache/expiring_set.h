#pragma once
// A concurrent set of texts whose entries lapse after a lifetime. Lookups are exact on the whole text and take only a
// shared lock of one shard, so concurrent readers do not wait for each other. Expired entries are invisible at once
// and are dropped from memory by the sweep that adding to a shard runs now and then (no background thread).
//
//   cache::ExpiringSet revoked(std::chrono::hours(168));
//   revoked.Add(token);
//   if (revoked.Contains(token)) ...
#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace cache {

class ExpiringSet {
public:
    using Clock = std::chrono::steady_clock;
    // The time source; empty means Clock::now (tests pass their own).
    using Now = std::function<Clock::time_point()>;

    // `default_lifetime` of zero or less: entries added without a lifetime never expire.
    explicit ExpiringSet(std::chrono::nanoseconds default_lifetime = std::chrono::nanoseconds::zero(), Now now = {});
    ExpiringSet(const ExpiringSet&) = delete;
    ExpiringSet& operator=(const ExpiringSet&) = delete;

    // Adds `text` (or renews it) for the default lifetime, or for `lifetime` (zero or less: never expires).
    void Add(std::string_view text);
    void Add(std::string_view text, std::chrono::nanoseconds lifetime);
    // True while `text` is held and not expired.
    bool Contains(std::string_view text) const;
    // Removes `text`; false when it was not held (or had expired).
    bool Remove(std::string_view text);

    // Entries held in memory, expired ones not yet swept included.
    std::size_t Size() const;
    // Drops every expired entry now.
    void Sweep();
    std::chrono::nanoseconds DefaultLifetime() const { return default_lifetime_; }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Map = std::unordered_map<std::string, Clock::time_point, Hash, std::equal_to<>>;
    struct alignas(64) Shard {
        mutable std::shared_mutex mu;
        Map entries;
        Clock::time_point next_sweep{};
    };
    static constexpr std::size_t kShards = 16;

    Clock::time_point Time() const { return now_ ? now_() : Clock::now(); }
    Shard& ShardOf(std::string_view text, std::size_t hash) const;
    static void SweepLocked(Shard& shard, Clock::time_point now);

    std::chrono::nanoseconds default_lifetime_;
    std::chrono::nanoseconds sweep_interval_;
    Now now_;
    mutable std::array<Shard, kShards> shards_;
};

}  // namespace cache
