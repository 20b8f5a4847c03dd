// Decisions allocate nothing once warm: every request on a private route goes through them. This program's
// operator new counts the allocations of the calling thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/policy/enforcer.h"

namespace {
thread_local long t_allocations = 0;
}  // namespace

void* operator new(std::size_t n) {
    ++t_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(EnforcerAllocations, WarmDecisionsAllocateNothing) {
    auto store = std::make_shared<policy::MemoryAdapter>(std::vector<policy::Rule>{
        {"888", "/api/createApi", "POST"},
        {"888", "/user/:id", "GET"},                // one pass
        {"888", "/tenant/:t/db/:d/*", "GET"},       // one pass
        {"888", "/media/(list|find)Media", "GET"},  // RE2
        {"888", "/media/[a-z]+Media", "GET"},       // RE2; with the one above, a set for "/media/..." paths
        {"888", "/files/v1.0/:name", "GET"},        // RE2
    });
    policy::Enforcer engine(store);
    const std::vector<std::vector<std::string>> requests = {
        {"888", "/api/createApi", "POST"},
        {"888", "/api/createApi", "GET"},
        {"888", "/user/5", "GET"},
        {"888", "/user/5/x", "GET"},
        {"888", "/tenant/a/db/b/c", "GET"},
        {"888", "/media/listMedia", "GET"},
        {"888", "/media/zzzMedia", "GET"},
        {"888", "/media/ListMedia", "GET"},
        {"888", "/files/v1x0/a", "GET"},
        {"9", "/user/5", "GET"},
        {"888", "/" + std::string(300, 'x'), "GET"},
    };
    for (int warm = 0; warm < 3; ++warm)  // RE2 builds its automaton states on first use
        for (const auto& r : requests) {
            engine.Enforce(r[0], r[1], r[2]);
            engine.EnforceUncached(r[0], r[1], r[2]);
        }
    std::vector<bool> first;
    first.reserve(requests.size() * 2);
    const long before = t_allocations;
    for (int round = 0; round < 100; ++round)
        for (const auto& r : requests) {
            const bool cached = engine.Enforce(r[0], r[1], r[2]);
            const bool uncached = engine.EnforceUncached(r[0], r[1], r[2]);
            if (round == 0) {
                first.push_back(cached);
                first.push_back(uncached);
            }
        }
    EXPECT_EQ(t_allocations - before, 0);
    // Each request's (cached, uncached) decision.
    const std::vector<bool> want = {true, true, false, false, true,  true, false, false, true,  true,  true,
                                    true, true, true,  false, false, true, true,  false, false, false, false};
    EXPECT_EQ(first, want);
    // The counter counts: a rule set change allocates.
    const long at = t_allocations;
    ASSERT_TRUE(engine.AddPolicy({"888", "/more", "GET"}));
    EXPECT_GT(t_allocations, at);
}

}  // namespace
