/*
 * Drives the policy engine through its public calls and compares its decisions, its rule list and
 * its backing store after loads, additions, replacements and removals. Most tests build an
 * in-memory store and an engine over it, then ask for decisions both through the cache and around
 * it, since a rule change must show in both at once. Refused changes have to leave engine and
 * store as they were. One test swaps whole rule sets under running reader threads, and the last
 * checks which model texts are accepted.
 */
#include "platform/policy/enforcer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/policy/model.h"
#include "service/system/casbin_service.h"

namespace {

using policy::Rule;

// Later tests lean on these details: 8881 starts with the characters of 888, so a prefix
// comparison of subjects would show; "/a.b" is a pattern, not plain text; and the "/x" rule has
// fields after the action, which must not affect decisions.
std::vector<Rule> BaseRules() {
    return {
        {"888", "/api/createApi", "POST"},  {"888", "/user/:id", "GET"}, {"888", "/api/*", "GET"},
        {"8881", "/api/createApi", "POST"}, {"9528", "/a.b", "PUT"},     {"888", "/x", "GET", "", "extra"},
    };
}

// The engine and the test share one store, so a test can read the store directly and compare it
// with what the engine reports. A slot count of 0 turns the cache off.
struct Engine {
    std::shared_ptr<policy::MemoryAdapter> store;
    std::unique_ptr<policy::Enforcer> engine;
    explicit Engine(std::vector<Rule> rules = BaseRules(), std::size_t slots = 4096) {
        store = std::make_shared<policy::MemoryAdapter>(std::move(rules));
        policy::EnforcerOptions o;
        o.cache_slots = slots;
        engine = std::make_unique<policy::Enforcer>(store, o);
    }
};

TEST(Enforcer, DecidesBySubjectPatternAndAction) {
    Engine e;
    struct Case {
        const char* sub;
        const char* obj;
        const char* act;
        bool allowed;
    };
    // Subjects and actions must be equal byte for byte, so "888 " and "post" are refused. Paths go
    // through the pattern: the "." of "/a.b" takes any one character, so "/a-b" passes while "/ab"
    // has none to give it, and ":id" stops at a slash, so "/user/7/x" fails.
    const Case cases[] = {
        {"888", "/api/createApi", "POST", true},
        {"888", "/api/createApi", "GET", true},  // by "/api/*"
        {"888", "/api/createApi", "PUT", false},
        {"888", "/api/createApi", "post", false},
        {"8881", "/api/createApi", "POST", true},
        {"8881", "/api/other", "GET", false},  // no inheritance
        {"888", "/user/7", "GET", true},
        {"888", "/user/7/x", "GET", false},
        {"888", "/user/7", "DELETE", false},
        {"9528", "/a.b", "PUT", true},
        {"9528", "/a-b", "PUT", true},
        {"9528", "/ab", "PUT", false},
        {"888 ", "/api/createApi", "POST", false},
        {"", "/api/createApi", "POST", false},
        {"888", "/x", "GET", true},
        {"999", "/x", "GET", false},
    };
    for (int round = 0; round < 2; ++round) {  // the second round is answered from the cache
        for (const auto& c : cases) {
            EXPECT_EQ(e.engine->Enforce(c.sub, c.obj, c.act), c.allowed) << c.sub << " " << c.obj << " " << c.act;
            EXPECT_EQ(e.engine->EnforceUncached(c.sub, c.obj, c.act), c.allowed) << c.sub << " " << c.obj;
        }
    }
    // Refusals are cached as well as grants. The optional tells a cached false from no entry at
    // all, which a plain bool could not.
    EXPECT_EQ(e.engine->CachedDecision("888", "/user/7/x", "GET"), std::optional<bool>(false));
    EXPECT_EQ(e.engine->CachedDecision("888", "/user/7", "GET"), std::optional<bool>(true));
}

// A batch is applied whole or not at all. Several cases put the valid "/new" rule ahead of the bad
// one, so an engine that added rules one by one would leave "/new" allowed for subject 1.
TEST(Enforcer, RefusedBatchesChangeNothing) {
    struct Case {
        const char* name;
        std::vector<Rule> batch;
    };
    const std::vector<Case> cases = {
        {"empty batch", {}},
        {"a rule that exists", {{"1", "/new", "GET"}, {"888", "/user/:id", "GET"}}},
        {"the same rule twice", {{"1", "/new", "GET"}, {"1", "/new", "GET"}}},
        {"the same rule twice but for a trailing empty field", {{"1", "/new", "GET"}, {"1", "/new", "GET", ""}}},
        {"a rule without fields", {{"1", "/new", "GET"}, {}}},
        {"a rule with too many fields", {{"1", "/new", "GET", "", "", "", "", "", "9"}}},
    };
    for (const auto& c : cases) {
        // A fresh engine for each case keeps one case's rules from hiding a failure in the next.
        Engine e;
        const auto before = e.engine->GetPolicy();
        EXPECT_FALSE(e.engine->AddPolicies(c.batch)) << c.name;
        EXPECT_EQ(e.engine->GetPolicy(), before) << c.name;
        EXPECT_EQ(e.store->LoadPolicy(), before) << c.name;
        EXPECT_FALSE(e.engine->Enforce("1", "/new", "GET")) << c.name;
    }
}

TEST(Enforcer, ReplacingARolesRulesIsOneChange) {
    struct Case {
        const char* name;
        std::vector<Rule> batch;
        bool replaced;
    };
    // Duplicates are judged against what is left after the removal. The first batch may bring back
    // 888's "/api/createApi" rule because the same call removes it, while 8881's rule lies outside
    // the filter, stays, and so makes the fourth batch a duplicate.
    const std::vector<Case> cases = {
        {"new rules", {{"888", "/new", "GET"}, {"888", "/api/createApi", "POST"}}, true},
        {"empty batch", {}, false},
        {"the same rule twice", {{"888", "/new", "GET"}, {"888", "/new", "GET"}}, false},
        {"a rule another subject's filter keeps", {{"888", "/new", "GET"}, {"8881", "/api/createApi", "POST"}}, false},
        {"a rule with too many fields", {{"888", "/new", "GET", "", "", "", "", "", "9"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        ASSERT_TRUE(e.engine->Enforce("888", "/user/7", "GET"));  // cached before the change
        const auto before = e.engine->GetPolicy();
        EXPECT_EQ(e.engine->ReplaceFilteredPolicy(0, {"888"}, c.batch), c.replaced);
        if (!c.replaced) {
            EXPECT_EQ(e.engine->GetPolicy(), before);
            EXPECT_EQ(e.store->LoadPolicy(), before);
            // A refused replacement must not have carried out its removal half either, so the old
            // grant still holds and the new one is absent.
            EXPECT_TRUE(e.engine->Enforce("888", "/user/7", "GET"));
            EXPECT_FALSE(e.engine->Enforce("888", "/new", "GET"));
            continue;
        }
        // Equality of the vectors also fixes the order: the new rules come back in batch order.
        EXPECT_EQ(e.engine->GetFilteredPolicy(0, {"888"}), c.batch);
        EXPECT_FALSE(e.engine->Enforce("888", "/user/7", "GET"));
        EXPECT_TRUE(e.engine->Enforce("888", "/new", "GET"));
        EXPECT_TRUE(e.engine->Enforce("8881", "/api/createApi", "POST"));  // other subjects keep theirs
        EXPECT_EQ(e.store->LoadPolicy(), e.engine->GetPolicy());
    }
}

// The steps build on each other: each removal works on what the previous ones left, so their order
// matters.
TEST(Enforcer, ChangesAreWrittenThroughAndSeenByTheNextDecision) {
    Engine e;
    EXPECT_FALSE(e.engine->Enforce("1", "/new/5", "GET"));  // cached as refused
    ASSERT_TRUE(e.engine->AddPolicies({{"1", "/new/:id", "GET"}, {"1", "/other", "POST"}}));
    EXPECT_TRUE(e.engine->Enforce("1", "/new/5", "GET"));
    EXPECT_TRUE(e.engine->Enforce("1", "/other", "POST"));
    EXPECT_EQ(e.store->LoadPolicy().size(), BaseRules().size() + 2);

    // Order: load order, then additions.
    const std::vector<Rule> want_888 = {{"888", "/api/createApi", "POST"},
                                        {"888", "/user/:id", "GET"},
                                        {"888", "/api/*", "GET"},
                                        {"888", "/x", "GET", "", "extra"}};
    // Filter values are compared whole, so 8881's rule is not listed under 888. Fields after the
    // action come back unchanged.
    EXPECT_EQ(e.engine->GetFilteredPolicy(0, {"888"}), want_888);
    EXPECT_EQ(e.engine->GetFilteredPolicy(0, {"1"}),
              (std::vector<Rule>{{"1", "/new/:id", "GET"}, {"1", "/other", "POST"}}));

    // By path and method (index 1): every role's rule for that API goes.
    EXPECT_TRUE(e.engine->Enforce("8881", "/api/createApi", "POST"));
    // The values apply to consecutive fields from the given index, here path and then action. That
    // takes the rules of both 888 and 8881.
    EXPECT_TRUE(e.engine->RemoveFilteredPolicy(1, {"/api/createApi", "POST"}));
    EXPECT_FALSE(e.engine->Enforce("8881", "/api/createApi", "POST"));
    EXPECT_FALSE(e.engine->EnforceUncached("888", "/api/createApi", "POST"));
    EXPECT_FALSE(e.engine->RemoveFilteredPolicy(1, {"/api/createApi", "POST"}));  // nothing left to remove

    // By subject (index 0).
    EXPECT_TRUE(e.engine->RemoveFilteredPolicy(0, {"1"}));
    EXPECT_FALSE(e.engine->Enforce("1", "/new/5", "GET"));
    EXPECT_TRUE(e.engine->GetFilteredPolicy(0, {"1"}).empty());
    // An empty value matches any field: role 888's GET rules, whatever their path.
    EXPECT_TRUE(e.engine->RemoveFilteredPolicy(0, {"888", "", "GET"}));
    EXPECT_TRUE(e.engine->GetFilteredPolicy(0, {"888"}).empty());

    // A filter that would match every rule is refused.
    EXPECT_FALSE(e.engine->RemoveFilteredPolicy(0, {}));
    // Empty values match anything, so a filter made only of them would wipe the rule set just as
    // an empty filter would.
    EXPECT_FALSE(e.engine->RemoveFilteredPolicy(0, {"", ""}));
    EXPECT_TRUE(e.engine->Enforce("9528", "/a.b", "PUT"));

    // The store holds exactly what the engine holds.
    EXPECT_EQ(e.store->LoadPolicy(), e.engine->GetPolicy());
}

TEST(Enforcer, InvalidateCacheEmptiesIt) {
    Engine e;
    for (int i = 0; i < 50; ++i) e.engine->Enforce("888", "/user/" + std::to_string(i), "GET");
    EXPECT_GT(e.engine->CacheSize(), 0u);
    e.engine->InvalidateCache();
    EXPECT_EQ(e.engine->CacheSize(), 0u);
    // This lookup has to come before the next Enforce, which may fill the entry again.
    EXPECT_FALSE(e.engine->CachedDecision("888", "/user/1", "GET").has_value());
    EXPECT_TRUE(e.engine->Enforce("888", "/user/1", "GET"));
}

// Each of the million paths is new, so the cache sees far more keys than its 1024 slots. Odd
// numbers give "/user/N", allowed by "/user/:id", and even ones "/scan/N", which no rule covers:
// exactly 500,000 grants, however often entries are overwritten.
TEST(Enforcer, APathScanKeepsTheCacheAtItsBound) {
    Engine e(BaseRules(), 1024);
    const std::size_t bound = e.engine->CacheCapacity();
    ASSERT_EQ(bound, 1024u);
    std::size_t allowed = 0;
    for (int i = 0; i < 1'000'000; ++i) {
        const std::string path = (i % 2 ? "/user/" : "/scan/") + std::to_string(i);
        if (e.engine->Enforce("888", path, "GET")) ++allowed;
        if (i % 100'000 == 0) ASSERT_LE(e.engine->CacheSize(), bound) << "after " << i;
    }
    EXPECT_EQ(allowed, 500'000u);
    EXPECT_LE(e.engine->CacheSize(), bound);
    EXPECT_GT(e.engine->CacheSize(), bound / 2);  // the slots are in use, not bypassed
}

// The path is 406 characters long. Being too long for a slot must change only the caching: the 400
// characters still match ":id", and a further "/y" still leads to a refusal.
TEST(Enforcer, KeysLongerThanASlotAreDecidedButNotCached) {
    Engine e;
    const std::string path = "/user/" + std::string(400, 'x');
    EXPECT_TRUE(e.engine->Enforce("888", path, "GET"));
    EXPECT_FALSE(e.engine->CachedDecision("888", path, "GET").has_value());
    EXPECT_FALSE(e.engine->Enforce("888", path + "/y", "GET"));
}

TEST(Enforcer, WorksWithoutACache) {
    Engine e(BaseRules(), 0);
    EXPECT_EQ(e.engine->CacheCapacity(), 0u);
    EXPECT_TRUE(e.engine->Enforce("888", "/user/3", "GET"));
    EXPECT_FALSE(e.engine->Enforce("888", "/user/3", "PUT"));
    EXPECT_EQ(e.engine->CacheSize(), 0u);
}

TEST(Enforcer, AnUnusableRuleNeverMatchesAndIsToldOnce) {
    // The mutex and the list are declared before the engine, so they outlive it; the log callback
    // holds references to both.
    std::mutex mu;
    std::vector<std::string> told;
    auto store =
        std::make_shared<policy::MemoryAdapter>(std::vector<Rule>{{"1", "/a(b", "GET"}, {"1", "/ok/:id", "GET"}});
    policy::EnforcerOptions o;
    o.log = [&](std::string_view pattern, std::string_view) {
        std::lock_guard lock(mu);
        told.emplace_back(pattern);
    };
    policy::Enforcer engine(store, o);
    // The path is the same text as the pattern, yet a pattern that does not compile matches
    // nothing, not even itself.
    EXPECT_FALSE(engine.Enforce("1", "/a(b", "GET"));
    EXPECT_TRUE(engine.Enforce("1", "/ok/2", "GET"));          // the other rules still decide
    ASSERT_TRUE(engine.AddPolicies({{"1", "/more", "GET"}}));  // the rebuild reuses the compiled pattern
    engine.LoadPolicy();
    // The rules were built at construction, after AddPolicies and again by LoadPolicy, but the bad
    // pattern was reported just once.
    EXPECT_EQ(told, std::vector<std::string>{"/a(b"});
}

// An adapter whose whole rule set a test switches between two sets; each load returns the current one.
class SwitchingAdapter final : public policy::Adapter {
public:
    SwitchingAdapter(std::vector<Rule> a, std::vector<Rule> b) : sets_{std::move(a), std::move(b)} {}
    // The index is a plain int, so Flip must not run at the same time as LoadPolicy. The test
    // below calls both from its main thread.
    void Flip() { current_ ^= 1; }
    std::vector<Rule> LoadPolicy() override { return sets_[current_]; }
    // The rule set changes only through Flip; attempts to write to this adapter are refused.
    void AddPolicies(const std::vector<Rule>&) override { throw policy::Refused("read only"); }
    std::size_t RemoveFilteredPolicy(std::size_t, const std::vector<std::string>&) override { return 0; }
    void ReplaceFilteredPolicy(std::size_t, const std::vector<std::string>&, const std::vector<Rule>&) override {
        throw policy::Refused("read only");
    }

private:
    std::vector<Rule> sets_[2];
    int current_ = 0;
};

TEST(Enforcer, DecisionsNeverSeeHalfOfAChange) {
    // Set A allows /v/1 by an exact path and B by a pattern; A indexes /k under GET and B /k2 under POST. A
    // decision taken from a half-built rule set could refuse /v/1 or allow /k2 by GET.
    const std::vector<Rule> a = {{"r", "/v/1", "GET"}, {"r", "/k", "GET"}, {"r", "/common", "GET"}};
    const std::vector<Rule> b = {
        {"r", "/v/:id", "GET"}, {"r", "/k2", "POST"}, {"r", "/common", "GET"}, {"s", "/z", "GET"}};
    struct Invariant {
        const char* sub;
        const char* obj;
        const char* act;
        bool allowed;
    };
    // Each answer is the same under A and B, so a reader needs no knowledge of which set is
    // current. For "/k2" by GET, A has no rule and B has only POST, so a grant could come only
    // from a mix of the two.
    const Invariant invariants[] = {
        {"r", "/v/1", "GET", true}, {"r", "/common", "GET", true}, {"r", "/k2", "GET", false},
        {"r", "/k", "POST", false}, {"r", "/v/2/x", "GET", false}, {"s", "/common", "GET", false},
    };
    auto store = std::make_shared<SwitchingAdapter>(a, b);
    policy::EnforcerOptions o;
    o.cache_slots = 64;  // small: entries are overwritten all the time
    policy::Enforcer engine(store, o);

    std::atomic<bool> stop{false};
    std::atomic<long> violations{0}, decisions{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&, t] {
            long n = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                for (const auto& inv : invariants) {
                    // The six invariants are an even number, so within one thread each keeps the
                    // same parity of n and goes through the same call on every pass. Adding t
                    // reverses this for the middle thread: invariant 0 is asked uncached by
                    // threads 0 and 2 and cached by thread 1. Together they cover both calls.
                    const bool got = (n + t) % 2 ? engine.Enforce(inv.sub, inv.obj, inv.act)
                                                 : engine.EnforceUncached(inv.sub, inv.obj, inv.act);
                    if (got != inv.allowed) violations.fetch_add(1);
                    ++n;
                }
            }
            // Counting locally and adding once keeps the readers from contending on a shared
            // counter in the loop.
            decisions.fetch_add(n);
        });
    }
    int swaps = 0;
    for (; swaps < 3000; ++swaps) {
        store->Flip();
        engine.LoadPolicy();
        // Two out of three swaps rely on LoadPolicy alone to stop old cached decisions from being
        // used; the third also clears the cache while readers are using it.
        if (swaps % 3 == 0) engine.InvalidateCache();
    }
    // The readers loop until this is set, so it must come before the joins. The joins in turn make
    // the counters final before they are read.
    stop = true;
    for (auto& th : readers) th.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(swaps, 3000);
    // Without any decisions, a violation count of zero would prove nothing.
    EXPECT_GT(decisions.load(), 0);
    // After the last swap (an even count: set A again) the engine decides by A alone.
    EXPECT_FALSE(engine.Enforce("s", "/z", "GET"));
    EXPECT_TRUE(engine.Enforce("r", "/k", "GET"));
}

// CheckModel returns an empty string for an accepted model and a non-empty one otherwise.
TEST(PolicyModel, OnlyTheImplementedModelIsAccepted) {
    EXPECT_EQ(policy::CheckModel(service::system::CasbinService::ModelText()), "");
    const std::string good(service::system::CasbinService::ModelText());
    // Replaces the first occurrence of a piece of the accepted text, so each bad model differs
    // from it in one place. If the piece is not found, the expectation fails and replace then
    // throws std::out_of_range, so a case cannot pass with the text unaltered.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        const auto at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        t.replace(at, from.size(), to);
        return t;
    };
    // The changes cover a different matcher or effect, a renamed section, a missing request field,
    // a repeated key, an additional section and no text at all.
    const std::string bad[] = {
        with("keyMatch2", "keyMatch"),
        with("r.act == p.act", "regexMatch(r.act, p.act)"),
        with("p.eft == allow", "p.eft == deny"),
        with("r.sub == p.sub", "g(r.sub, p.sub)"),
        with("[matchers]", "[matcher]"),
        with("r = sub, obj, act", "r = sub, obj"),
        with("g = _, _", "g = _, _\n\t\tg = _, _"),
        good + "\n[extra]\nx = 1\n",
        "",
    };
    for (const auto& text : bad) EXPECT_NE(policy::CheckModel(text), "") << text;
    // Blanks and the indentation do not matter.
    EXPECT_EQ(policy::CheckModel("[request_definition]\nr=sub,obj,act\n[policy_definition]\np=sub,obj,act\n"
                                 "[policy_effect]\ne=some(where(p.eft==allow))\n[matchers]\n"
                                 "m=r.sub==p.sub&&keyMatch2(r.obj,p.obj)&&r.act==p.act\n"),
              "");
}

}  // namespace
