#include "platform/policy/enforcer.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace policy {

namespace {

struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
struct ViewEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

// Snapshot identities are unique in the process, so a thread's remembered snapshot can never be mistaken for
// another engine's.
std::atomic<std::uint64_t> g_next_snapshot_id{1};

bool AnyValue(const std::vector<std::string>& values) {
    return std::any_of(values.begin(), values.end(), [](const std::string& v) { return !v.empty(); });
}

}  // namespace

// --- the rule snapshot -----------------------------------------------------------------------------------------

struct Enforcer::Snapshot {
    struct Bucket {  // the rules of one (subject, action)
        std::string action;
        std::unordered_set<std::string, ViewHash, ViewEq> exact;
        // Usable patterns only: those matched in one pass, then those RE2 decides.
        std::vector<std::shared_ptr<const KeyPattern>> simple;
        std::vector<std::shared_ptr<const KeyPattern>> regex;
        // The RE2 patterns in one automaton, for paths that more than one pattern's range admits. Null when there
        // are fewer than two or RE2 could not build it.
        std::unique_ptr<re2::RE2::Set> set;

        bool MatchesPattern(std::string_view obj) const {
            for (const auto& p : simple)
                if (p->Matches(obj)) return true;
            const KeyPattern* candidate = nullptr;
            int candidates = 0;
            for (const auto& p : regex) {
                if (!p->MayMatch(obj)) continue;
                candidate = p.get();
                if (++candidates > 1) break;
            }
            if (candidates == 0) return false;
            if (candidates == 1) return candidate->MatchesRegex(obj);
            if (set) {
                re2::RE2::Set::ErrorInfo info{};
                if (set->Match(re2::StringPiece(obj.data(), obj.size()), nullptr, &info)) return true;
                if (info.kind == re2::RE2::Set::kNoError) return false;
            }
            for (const auto& p : regex)  // the automaton ran out of memory: one pattern after another
                if (p->Matches(obj)) return true;
            return false;
        }
    };
    struct Subject {
        std::vector<Bucket> buckets;  // few actions per subject: searched in order
    };

    std::uint64_t id = 0;
    std::vector<Rule> rules;  // the engine's order
    std::set<Rule> index;
    std::unordered_map<std::string, Subject, ViewHash, ViewEq> subjects;

    bool Decide(std::string_view sub, std::string_view obj, std::string_view act) const {
        auto it = subjects.find(sub);
        if (it == subjects.end()) return false;
        for (const Bucket& b : it->second.buckets) {
            if (b.action != act) continue;
            if (b.exact.find(obj) != b.exact.end()) return true;
            return b.MatchesPattern(obj);
        }
        return false;
    }
};

// --- the decision cache ----------------------------------------------------------------------------------------
//
// A fixed array of slots, each written under its own sequence counter (odd while a writer fills it). Readers copy
// a slot and check the counter did not move; a writer that finds a slot busy skips it. Neither side waits, and the
// memory never grows: a scan over many distinct paths only overwrites slots. Keys longer than a slot holds are not
// cached. Each entry carries the epoch it was decided under; bumping the epoch makes every entry stale at once.

class Enforcer::DecisionCache {
public:
    static constexpr std::size_t kKeyWords = 24;
    static constexpr std::size_t kKeyBytes = kKeyWords * 8;

    explicit DecisionCache(std::size_t slots) {
        std::size_t n = 1;
        while (n < slots) n <<= 1;
        mask_ = n - 1;
        slots_ = std::make_unique<Slot[]>(n);
        std::random_device rd;
        seed_ = (static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^ 0x9E3779B97F4A7C15ull;
    }

    std::size_t capacity() const { return mask_ + 1; }

    // A request laid out for the cache: subject, action and object bytes in zero-padded words.
    struct Key {
        std::uint64_t words[kKeyWords];
        std::size_t nwords = 0;
        std::uint64_t meta = 0;  // lengths and hash bits; the decision bit is left clear
        std::uint64_t hash = 0;
        bool fits = false;
    };

    void MakeKey(Key& k, std::string_view sub, std::string_view obj, std::string_view act) const {
        const std::size_t total = sub.size() + obj.size() + act.size();
        k.fits = total <= kKeyBytes;
        if (!k.fits) return;
        k.nwords = (total + 7) / 8;
        for (std::size_t i = 0; i < k.nwords; ++i) k.words[i] = 0;
        auto* bytes = reinterpret_cast<unsigned char*>(k.words);
        std::memcpy(bytes, sub.data(), sub.size());
        std::memcpy(bytes + sub.size(), act.data(), act.size());
        std::memcpy(bytes + sub.size() + act.size(), obj.data(), obj.size());
        std::uint64_t h = seed_ ^ (total * 0xff51afd7ed558ccdull);
        for (std::size_t i = 0; i < k.nwords; ++i) {
            h ^= k.words[i];
            h *= 0x9E3779B97F4A7C15ull;
            h ^= h >> 29;
        }
        h ^= h >> 32;
        k.hash = h;
        // meta: bit 0 decision, bits 1..15 total length, 16..31 subject length, 32..47 action length, 48..63 hash
        // bits.
        k.meta = (static_cast<std::uint64_t>(total) << 1) | (static_cast<std::uint64_t>(sub.size()) << 16) |
                 (static_cast<std::uint64_t>(act.size()) << 32) | (h & 0xFFFF000000000000ull);
    }

    std::optional<bool> Lookup(std::uint64_t epoch, const Key& k) const {
        if (!k.fits) return std::nullopt;
        const Slot& s = slots_[k.hash & mask_];
        const std::uint64_t s1 = s.seq.load(std::memory_order_acquire);
        if (s1 & 1) return std::nullopt;
        const std::uint64_t tag = s.tag.load(std::memory_order_relaxed);
        const std::uint64_t meta = s.meta.load(std::memory_order_relaxed);
        bool same = tag == epoch && (meta & ~1ull) == k.meta;
        for (std::size_t i = 0; same && i < k.nwords; ++i)
            same = s.key[i].load(std::memory_order_relaxed) == k.words[i];
        std::atomic_thread_fence(std::memory_order_acquire);
        if (!same || s.seq.load(std::memory_order_relaxed) != s1) return std::nullopt;
        return (meta & 1) != 0;
    }

    void Store(std::uint64_t epoch, const Key& k, bool allow) {
        if (!k.fits) return;
        Slot& s = slots_[k.hash & mask_];
        std::uint64_t s1 = s.seq.load(std::memory_order_relaxed);
        if ((s1 & 1) || !s.seq.compare_exchange_strong(s1, s1 + 1, std::memory_order_relaxed)) return;
        std::atomic_thread_fence(std::memory_order_release);
        s.tag.store(epoch, std::memory_order_relaxed);
        s.meta.store(k.meta | (allow ? 1 : 0), std::memory_order_relaxed);
        for (std::size_t i = 0; i < k.nwords; ++i) s.key[i].store(k.words[i], std::memory_order_relaxed);
        s.seq.store(s1 + 2, std::memory_order_release);
    }

    std::size_t Count(std::uint64_t epoch) const {
        std::size_t n = 0;
        for (std::size_t i = 0; i <= mask_; ++i)
            if (slots_[i].tag.load(std::memory_order_relaxed) == epoch) ++n;
        return n;
    }

private:
    struct alignas(64) Slot {
        std::atomic<std::uint64_t> seq{0};
        std::atomic<std::uint64_t> tag{0};  // epoch; 0 never is one
        std::atomic<std::uint64_t> meta{0};
        std::atomic<std::uint64_t> key[kKeyWords] = {};
    };

    std::unique_ptr<Slot[]> slots_;
    std::size_t mask_ = 0;
    std::uint64_t seed_ = 0;
};

// --- the engine ------------------------------------------------------------------------------------------------

Enforcer::Enforcer(std::shared_ptr<Adapter> adapter, EnforcerOptions options)
    : adapter_(std::move(adapter)), options_(std::move(options)) {
    if (options_.cache_slots > 0) cache_ = std::make_unique<DecisionCache>(options_.cache_slots);
    patterns_ = std::make_unique<PatternCache>(options_.log);
    LoadPolicy();
}

Enforcer::~Enforcer() = default;

void Enforcer::LoadPolicy() {
    std::lock_guard lock(write_mu_);
    std::vector<Rule> loaded = adapter_->LoadPolicy();
    std::vector<Rule> rules;
    std::set<Rule> seen;
    rules.reserve(loaded.size());
    for (auto& r : loaded) {
        Rule t = TrimRule(std::move(r));
        if (!t.empty() && seen.insert(t).second) rules.push_back(std::move(t));
    }
    Publish(std::move(rules));
}

void Enforcer::Publish(std::vector<Rule> rules) {
    auto snap = std::make_shared<Snapshot>();
    snap->id = g_next_snapshot_id.fetch_add(1, std::memory_order_relaxed);
    for (const Rule& r : rules) {
        snap->index.insert(r);
        if (r.size() < 3) continue;  // without an object and an action a rule matches nothing
        Snapshot::Subject& subject = snap->subjects[r[0]];
        auto b = std::find_if(subject.buckets.begin(), subject.buckets.end(),
                              [&](const Snapshot::Bucket& x) { return x.action == r[2]; });
        if (b == subject.buckets.end()) {
            subject.buckets.emplace_back();
            b = subject.buckets.end() - 1;
            b->action = r[2];
        }
        if (IsLiteralPattern(r[1])) {
            b->exact.insert(r[1]);
        } else if (auto p = patterns_->Get(r[1]); p->ok()) {  // an unusable pattern never matches
            (p->simple() ? b->simple : b->regex).push_back(std::move(p));
        }
    }
    for (auto& [name, subject] : snap->subjects) {
        for (auto& b : subject.buckets) {
            if (b.regex.size() < 2) continue;
            RE2::Options options;
            options.set_log_errors(false);
            options.set_encoding(RE2::Options::EncodingUTF8);
            auto set = std::make_unique<re2::RE2::Set>(options, RE2::UNANCHORED);
            bool ok = true;
            for (const auto& p : b.regex) ok = ok && set->Add(p->regex(), nullptr) >= 0;
            if (ok && set->Compile()) b.set = std::move(set);
        }
    }
    snap->rules = std::move(rules);
    {
        std::lock_guard lock(snap_mu_);
        current_ = std::move(snap);
        current_id_.store(current_->id, std::memory_order_release);
    }
    cache_epoch_.fetch_add(1, std::memory_order_acq_rel);
    patterns_->Prune();
}

std::shared_ptr<const Enforcer::Snapshot> Enforcer::Current() const {
    std::lock_guard lock(snap_mu_);
    return current_;
}

// Each thread keeps the snapshot it last used and takes a new one only when the engine's identity moved on: the
// hot path reads one atomic and touches no reference count. A thread holds at most one old snapshot alive until
// its next decision.
const Enforcer::Snapshot& Enforcer::ThreadSnapshot() const {
    struct Held {
        std::uint64_t id = 0;
        std::shared_ptr<const Snapshot> snap;
    };
    thread_local Held held;
    const std::uint64_t id = current_id_.load(std::memory_order_acquire);
    if (held.id != id || !held.snap) {
        held.snap = Current();
        held.id = held.snap->id;
    }
    return *held.snap;
}

bool Enforcer::EnforceUncached(std::string_view subject, std::string_view object, std::string_view action) const {
    return ThreadSnapshot().Decide(subject, object, action);
}

bool Enforcer::Enforce(std::string_view subject, std::string_view object, std::string_view action) const {
    if (!cache_) return EnforceUncached(subject, object, action);
    const std::uint64_t epoch = cache_epoch_.load(std::memory_order_acquire);
    DecisionCache::Key key;
    cache_->MakeKey(key, subject, object, action);
    if (auto hit = cache_->Lookup(epoch, key)) return *hit;
    const bool allow = ThreadSnapshot().Decide(subject, object, action);
    cache_->Store(epoch, key, allow);
    return allow;
}

bool Enforcer::AddPolicies(const std::vector<Rule>& rules) {
    if (rules.empty()) return false;
    std::vector<Rule> batch;
    batch.reserve(rules.size());
    std::set<Rule> seen;
    std::lock_guard lock(write_mu_);
    auto cur = Current();
    for (const Rule& r : rules) {
        Rule t = TrimRule(r);
        if (t.empty() || t.size() > kMaxRuleFields) return false;
        if (cur->index.count(t) || !seen.insert(t).second) return false;
        batch.push_back(std::move(t));
    }
    try {
        adapter_->AddPolicies(batch);
    } catch (const Refused&) {
        return false;
    }
    std::vector<Rule> next = cur->rules;
    next.insert(next.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    Publish(std::move(next));
    return true;
}

bool Enforcer::RemoveFilteredPolicy(std::size_t field_index, const std::vector<std::string>& values) {
    if (!AnyValue(values) || field_index + values.size() > kMaxRuleFields) return false;
    std::lock_guard lock(write_mu_);
    adapter_->RemoveFilteredPolicy(field_index, values);
    auto cur = Current();
    std::vector<Rule> next;
    next.reserve(cur->rules.size());
    for (const Rule& r : cur->rules)
        if (!RuleMatchesFilter(r, field_index, values)) next.push_back(r);
    if (next.size() == cur->rules.size()) return false;
    Publish(std::move(next));
    return true;
}

bool Enforcer::ReplaceFilteredPolicy(std::size_t field_index, const std::vector<std::string>& values,
                                     const std::vector<Rule>& rules) {
    if (rules.empty() || !AnyValue(values) || field_index + values.size() > kMaxRuleFields) return false;
    std::lock_guard lock(write_mu_);
    auto cur = Current();
    std::vector<Rule> next;
    std::set<Rule> seen;
    next.reserve(cur->rules.size() + rules.size());
    for (const Rule& r : cur->rules)
        if (!RuleMatchesFilter(r, field_index, values)) {
            next.push_back(r);
            seen.insert(r);
        }
    std::vector<Rule> batch;
    batch.reserve(rules.size());
    for (const Rule& r : rules) {
        Rule t = TrimRule(r);
        if (t.empty() || t.size() > kMaxRuleFields || !seen.insert(t).second) return false;
        batch.push_back(std::move(t));
    }
    try {
        adapter_->ReplaceFilteredPolicy(field_index, values, batch);
    } catch (const Refused&) {
        return false;
    }
    // Swapped in only once the store has committed: decisions never see rules the table does not hold.
    next.insert(next.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    Publish(std::move(next));
    return true;
}

std::vector<Rule> Enforcer::GetFilteredPolicy(std::size_t field_index, const std::vector<std::string>& values) const {
    auto cur = Current();
    std::vector<Rule> out;
    for (const Rule& r : cur->rules)
        if (RuleMatchesFilter(r, field_index, values)) out.push_back(r);
    return out;
}

std::vector<Rule> Enforcer::GetPolicy() const { return Current()->rules; }

bool Enforcer::HasPolicy(const Rule& rule) const { return Current()->index.count(TrimRule(rule)) > 0; }

void Enforcer::InvalidateCache() { cache_epoch_.fetch_add(1, std::memory_order_acq_rel); }

std::size_t Enforcer::CacheSize() const {
    return cache_ ? cache_->Count(cache_epoch_.load(std::memory_order_acquire)) : 0;
}

std::size_t Enforcer::CacheCapacity() const { return cache_ ? cache_->capacity() : 0; }

std::optional<bool> Enforcer::CachedDecision(std::string_view subject, std::string_view object,
                                             std::string_view action) const {
    if (!cache_) return std::nullopt;
    DecisionCache::Key key;
    cache_->MakeKey(key, subject, object, action);
    return cache_->Lookup(cache_epoch_.load(std::memory_order_acquire), key);
}

}  // namespace policy
