/*
 * Counts failed logins in one in-memory map that holds names and addresses side by side under
 * prefixed keys. Failed records the failure under both keys, and each key's entry works out its
 * own hold; HeldBack only compares those holds with the clock. The mutex guards the map, and the
 * private helpers that touch it expect the caller to hold it. Forgotten entries are swept when a
 * new key finds the map full, not by a timer.
 */
#include "service/system/login_throttle.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <utility>

#include "config/login_throttle.h"
#include "utils/duration.h"

namespace service::system {

namespace {

void PositiveDuration(const std::string& text, std::chrono::nanoseconds& out) {
    const utils::DurationResult d = utils::ParseDuration(text);
    // Leaves out untouched on a bad or non-positive value, which is how the policy's default
    // survives.
    if (d.ok() && d.value.count() > 0) out = d.value;
}

// The prefix keeps a user whose name equals an address from sharing that address's entry.
std::string AddressKey(std::string_view address) { return "addr:" + std::string(address); }

}  // namespace

ThrottlePolicy ThrottlePolicy::From(const config::LoginThrottle& s) {
    ThrottlePolicy p;
    if (s.max_failures > 0) p.max_failures = s.max_failures;
    PositiveDuration(s.window, p.window);
    PositiveDuration(s.base_delay, p.base_delay);
    PositiveDuration(s.max_delay, p.max_delay);
    if (s.max_entries > 0) p.max_entries = static_cast<std::size_t>(s.max_entries);
    return p;
}

std::string ThrottleNameKey(std::string_view name) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    std::string key = "name:";
    // The cast matters because tolower is undefined for negative char values. As an example,
    // "Admin" with two trailing blanks becomes "name:admin".
    for (char ch : name) key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    return key;
}

LocalLoginThrottle::LocalLoginThrottle(std::function<ThrottlePolicy()> policy, Clock clock)
    : policy_(std::move(policy)), clock_(std::move(clock)) {}

LocalLoginThrottle::Time LocalLoginThrottle::Entry::Quiet(const ThrottlePolicy& p) const {
    // The window starts at the later of the last failure and the end of the hold: a failure at
    // minute 0 with a 1 minute hold and a 15 minute window is forgotten at minute 16.
    return std::max(last_failure, held_until) + p.window;
}

bool LocalLoginThrottle::Held(const std::string& key, Time now) {
    auto it = entries_.find(key);
    // A lookup with find creates no entry for an unknown key. The hold ends exactly at held_until.
    return it != entries_.end() && now < it->second.held_until;
}

bool LocalLoginThrottle::HeldBack(std::string_view name, std::string_view address) {
    const Time now = clock_();
    std::lock_guard lock(mu_);
    return Held(ThrottleNameKey(name), now) || Held(AddressKey(address), now);
}

void LocalLoginThrottle::Fail(const std::string& key, const ThrottlePolicy& p, Time now) {
    // Room is made only for a new key and before it is inserted, so the new entry cannot be the
    // one evicted.
    if (!entries_.count(key)) MakeRoom(p, now);
    Entry& e = entries_[key];
    // An expired entry can still be in the map, so its old count is dropped before this failure is
    // added.
    if (e.failures > 0 && now >= e.Quiet(p)) e = Entry{};
    ++e.failures;
    e.last_failure = now;
    if (e.failures < p.max_failures) return;
    // base, 2 base, 4 base, ... for the failures beyond the allowance, never above max_delay.
    std::chrono::nanoseconds delay = std::min(p.base_delay, p.max_delay);
    // With the defaults, failure 5 holds for 1 minute, then 2, 4 and 8, and failure 9 for 15.
    // Comparing with half the maximum caps the delay before doubling could pass it or overflow.
    for (std::int64_t extra = e.failures - p.max_failures; extra > 0 && delay < p.max_delay; --extra)
        delay = delay > p.max_delay / 2 ? p.max_delay : delay * 2;
    e.held_until = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay);
}

void LocalLoginThrottle::MakeRoom(const ThrottlePolicy& p, Time now) {
    if (entries_.size() < p.max_entries) return;
    std::erase_if(entries_, [&](const auto& kv) { return now >= kv.second.Quiet(p); });
    // Runs until one slot is free, so the insertion that follows brings the map to max_entries at
    // most.
    while (entries_.size() >= p.max_entries) {
        auto stalest = std::min_element(entries_.begin(), entries_.end(), [&](const auto& a, const auto& b) {
            return a.second.Quiet(p) < b.second.Quiet(p);
        });
        entries_.erase(stalest);
    }
}

void LocalLoginThrottle::Failed(std::string_view name, std::string_view address) {
    const ThrottlePolicy p = policy_();
    const Time now = clock_();
    std::lock_guard lock(mu_);
    Fail(ThrottleNameKey(name), p, now);
    Fail(AddressKey(address), p, now);
}

void LocalLoginThrottle::Succeeded(std::string_view name) {
    std::lock_guard lock(mu_);
    entries_.erase(ThrottleNameKey(name));
}

std::size_t LocalLoginThrottle::Tracked() {
    std::lock_guard lock(mu_);
    return entries_.size();
}

}  // namespace service::system
