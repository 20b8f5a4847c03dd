#pragma once
// Where the access rules are kept. The engine reads every rule at load and writes each change through at once.
#include <cstddef>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace policy {

// One rule's fields in order: subject, object (path pattern), action (method), then fields this system leaves
// empty. Trailing empty fields are not kept.
using Rule = std::vector<std::string>;

// The most fields a rule has (the store's v0 ... v7).
inline constexpr std::size_t kMaxRuleFields = 8;

// The store refused a change (an empty batch, a rule that exists or repeats, a field longer than its column).
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Adapter {
public:
    virtual ~Adapter() = default;
    // Every rule, in stored order.
    virtual std::vector<Rule> LoadPolicy() = 0;
    // Stores all rules or none; throws Refused when the store refuses them, another exception when it fails.
    virtual void AddPolicies(const std::vector<Rule>& rules) = 0;
    // Deletes the rules whose fields from `field_index` on equal `values` (an empty value matches any field);
    // returns how many were deleted. Throws when the store fails.
    virtual std::size_t RemoveFilteredPolicy(std::size_t field_index, const std::vector<std::string>& values) = 0;
    // Deletes the rules matching the filter and stores `rules` in their place as one change: a refusal or failure
    // leaves every old rule in place. Throws Refused when the store refuses the new rules, another exception when
    // it fails.
    virtual void ReplaceFilteredPolicy(std::size_t field_index, const std::vector<std::string>& values,
                                       const std::vector<Rule>& rules) = 0;
};

// Does `rule` have `values` from `field_index` on? An empty value matches any field; a missing field is empty.
bool RuleMatchesFilter(const Rule& rule, std::size_t field_index, const std::vector<std::string>& values);

// Drops trailing empty fields.
Rule TrimRule(Rule rule);

// Rules held in memory with the store's refusals (empty batch, existing or repeated rule). Thread-safe.
class MemoryAdapter final : public Adapter {
public:
    MemoryAdapter() = default;
    explicit MemoryAdapter(std::vector<Rule> rules);
    std::vector<Rule> LoadPolicy() override;
    void AddPolicies(const std::vector<Rule>& rules) override;
    std::size_t RemoveFilteredPolicy(std::size_t field_index, const std::vector<std::string>& values) override;
    void ReplaceFilteredPolicy(std::size_t field_index, const std::vector<std::string>& values,
                               const std::vector<Rule>& rules) override;

private:
    std::mutex mu_;
    std::vector<Rule> rules_;
    std::set<Rule> index_;
};

}  // namespace policy
