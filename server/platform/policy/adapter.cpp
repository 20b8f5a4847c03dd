/*
 * Keeps access rules in memory, in stored order, and changes them by field filters. MemoryAdapter
 * holds the same trimmed rules twice: rules_ gives the order and index_ finds duplicates, so every
 * change must update both. The public methods take mu_ for their whole run, and additions and
 * replacements check the full batch before touching either container.
 */
#include "platform/policy/adapter.h"

#include <algorithm>
#include <utility>

namespace policy {

bool RuleMatchesFilter(const Rule& rule, std::size_t field_index, const std::vector<std::string>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i].empty()) continue;
        const std::size_t k = field_index + i;
        // A position past the rule's end counts as empty, so a non-empty value cannot match there.
        if (k >= rule.size() || rule[k] != values[i]) return false;
    }
    return true;
}

// Empty fields in the middle stay: {"a", "", "b", ""} becomes {"a", "", "b"}.
Rule TrimRule(Rule rule) {
    while (!rule.empty() && rule.back().empty()) rule.pop_back();
    return rule;
}

MemoryAdapter::MemoryAdapter(std::vector<Rule> rules) {
    for (auto& r : rules) {
        Rule t = TrimRule(std::move(r));
        // Repeats are dropped silently here, keeping the first, whereas AddPolicies refuses them.
        if (index_.insert(t).second) rules_.push_back(std::move(t));
    }
}

std::vector<Rule> MemoryAdapter::LoadPolicy() {
    std::lock_guard lock(mu_);
    return rules_;
}

void MemoryAdapter::AddPolicies(const std::vector<Rule>& rules) {
    if (rules.empty()) throw Refused("empty batch");
    std::lock_guard lock(mu_);
    std::set<Rule> batch;
    for (const Rule& r : rules) {
        Rule t = TrimRule(r);
        // Nothing is stored in this pass, so a refusal leaves the adapter unchanged.
        if (index_.count(t) || !batch.insert(t).second) throw Refused("duplicate rule");
    }
    for (const Rule& r : rules) {
        Rule t = TrimRule(r);
        index_.insert(t);
        rules_.push_back(std::move(t));
    }
}

std::size_t MemoryAdapter::RemoveFilteredPolicy(std::size_t field_index, const std::vector<std::string>& values) {
    std::lock_guard lock(mu_);
    const auto before = rules_.size();
    std::erase_if(rules_, [&](const Rule& r) {
        if (!RuleMatchesFilter(r, field_index, values)) return false;
        index_.erase(r);
        return true;
    });
    return before - rules_.size();
}

void MemoryAdapter::ReplaceFilteredPolicy(std::size_t field_index, const std::vector<std::string>& values,
                                          const std::vector<Rule>& rules) {
    if (rules.empty()) throw Refused("empty batch");
    std::lock_guard lock(mu_);
    std::vector<Rule> kept;
    std::set<Rule> index;
    for (const Rule& r : rules_)
        if (!RuleMatchesFilter(r, field_index, values)) {
            kept.push_back(r);
            index.insert(r);
        }
    for (const Rule& r : rules) {
        Rule t = TrimRule(r);
        // The index holds just the kept rules, so a new rule may equal one being replaced.
        if (!index.insert(t).second) throw Refused("duplicate rule");
        kept.push_back(std::move(t));
    }
    rules_ = std::move(kept);
    index_ = std::move(index);
}

}  // namespace policy
