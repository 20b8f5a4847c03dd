#pragma once
// The access-rule engine. A request (subject, object, action) is allowed when at least one rule has the same
// subject, a path pattern that matches the object (keyMatch2, key_match.h) and the same action. Rules do not
// inherit from each other: there are no role groupings.
//
// Decisions read an immutable snapshot of the rules (indexed by subject and action: exact paths in a hash set,
// patterns compiled once), so a decision never sees half of a change. Writers are serialised: each change goes
// to the store first, then a new snapshot is built and swapped in whole. In front of the rules sits a
// fixed-size decision cache; a change or InvalidateCache() makes every cached decision stale at once.
//
// Enforce takes no lock of its own and does not allocate, cached or not (RE2 may take its shared lock and grow
// its automaton cache the first times a pattern runs).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/policy/adapter.h"
#include "platform/policy/key_match.h"

namespace policy {

struct EnforcerOptions {
    // Slots of the decision cache (rounded up to a power of two); 0 turns the cache off.
    std::size_t cache_slots = 4096;
    // Told once for each pattern that cannot be used (such a rule never matches).
    PatternLog log;
};

class Enforcer {
public:
    // Loads every rule from `adapter`; throws what the adapter throws.
    explicit Enforcer(std::shared_ptr<Adapter> adapter, EnforcerOptions options = {});
    ~Enforcer();
    Enforcer(const Enforcer&) = delete;
    Enforcer& operator=(const Enforcer&) = delete;

    // Reads every rule from the store again.
    void LoadPolicy();

    bool Enforce(std::string_view subject, std::string_view object, std::string_view action) const;
    // The same decision without the cache.
    bool EnforceUncached(std::string_view subject, std::string_view object, std::string_view action) const;

    // Adds all rules or none: false when the batch is empty, a rule already exists, the batch repeats a rule, a
    // rule has no field or more than kMaxRuleFields, or the store refuses it. Throws when the store fails.
    bool AddPolicies(const std::vector<Rule>& rules);
    bool AddPolicy(const Rule& rule) { return AddPolicies({rule}); }
    // Removes the rules whose fields from `field_index` on equal `values` (an empty value matches any field)
    // from the store and the engine; true when the engine held at least one. A filter without any non-empty value
    // would match every rule and is refused (false, nothing removed). Throws when the store fails.
    bool RemoveFilteredPolicy(std::size_t field_index, const std::vector<std::string>& values);
    // Replaces the rules matching the filter by `rules`, in the store and then in the engine, as one change: false
    // (nothing changed) when the filter has no non-empty value, the batch is empty, repeats a rule, has a rule with
    // no field or more than kMaxRuleFields, names a rule that stays outside the filter, or the store refuses it.
    // Throws when the store fails; the old rules then stand in the store and in the engine.
    bool ReplaceFilteredPolicy(std::size_t field_index, const std::vector<std::string>& values,
                               const std::vector<Rule>& rules);
    // The rules matching the filter, in the engine's order (load order, then additions).
    std::vector<Rule> GetFilteredPolicy(std::size_t field_index, const std::vector<std::string>& values) const;
    std::vector<Rule> GetPolicy() const;
    bool HasPolicy(const Rule& rule) const;

    // Makes every cached decision stale.
    void InvalidateCache();
    // Cached decisions that are current, and the cache's fixed bound.
    std::size_t CacheSize() const;
    std::size_t CacheCapacity() const;
    // The cached decision for the request, if any.
    std::optional<bool> CachedDecision(std::string_view subject, std::string_view object,
                                       std::string_view action) const;

    struct Snapshot;
    class DecisionCache;

private:
    std::shared_ptr<const Snapshot> Current() const;
    const Snapshot& ThreadSnapshot() const;
    void Publish(std::vector<Rule> rules);

    std::shared_ptr<Adapter> adapter_;
    EnforcerOptions options_;
    std::unique_ptr<DecisionCache> cache_;
    std::unique_ptr<PatternCache> patterns_;

    std::mutex write_mu_;         // serialises changes
    mutable std::mutex snap_mu_;  // guards current_ (copied by readers only when the snapshot changed)
    std::shared_ptr<const Snapshot> current_;
    std::atomic<std::uint64_t> current_id_{0};
    // Bumped after every swap and by InvalidateCache; cached decisions carry the value they were made under.
    std::atomic<std::uint64_t> cache_epoch_{1};
};

}  // namespace policy
