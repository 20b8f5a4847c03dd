/*
 * Checks a cache of user states that sits in front of a slow read, and the rule by which a state
 * admits a role. The store is given a loader; Get() calls it on a miss, Peek() only looks at what
 * is kept, and Changed() or ChangedAll() drops copies. The tests count loader calls to tell a kept
 * answer from a new read. They also cover a change during a read, a read that throws and the limit
 * on entries.
 */
#include "service/system/user_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace {

using service::system::LocalUserStateStore;
using service::system::UserState;

// The "database" behind a store: states by id, with a count of reads and a hook run in the middle of a read.
struct Table {
    std::map<std::uint64_t, UserState> rows;
    int reads = 0;
    // Runs once, after the row was copied, to imitate a change that arrives while a read is under
    // way.
    std::function<void()> during_read;

    UserState Read(std::uint64_t id) {
        ++reads;
        // A missing row gives a default state, which is not live, so an erased user reads as
        // deleted.
        UserState s = rows.count(id) ? rows[id] : UserState{};
        // The hook is cleared before it is called, so the next read runs without it.
        if (during_read) std::exchange(during_read, nullptr)();
        return s;
    }
};

// The first value marks the user as live; the deleted row below therefore builds its state by
// hand.
UserState Live(std::vector<std::uint64_t> roles, bool enabled = true) { return {true, enabled, std::move(roles)}; }

TEST(UserState, AdmitsOnlyALiveEnabledUserHoldingTheRole) {
    struct Case {
        const char* what;
        UserState state;
        std::uint64_t role;
        bool admitted;
    };
    // One condition is broken at a time. The last row asks for role 0 with no roles held: zero is
    // no wildcard.
    const Case cases[] = {
        {"held role", Live({888, 9528}), 9528, true},
        {"role not held", Live({888}), 9528, false},
        {"frozen", Live({888}, false), 888, false},
        {"deleted", UserState{false, true, {888}}, 888, false},
        {"no roles", Live({}), 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.state.Admits(c.role), c.admitted) << c.what;
}

TEST(UserState, ReadsOncePerUserUntilTheUserChanges) {
    Table t;
    t.rows[1] = Live({888});
    t.rows[2] = Live({9528});
    LocalUserStateStore store([&](std::uint64_t id) { return t.Read(id); });

    EXPECT_EQ(store.Peek(1), nullptr) << "nothing is known before the first load";
    EXPECT_TRUE(store.Get(1)->Admits(888));
    EXPECT_TRUE(store.Get(1)->Admits(888));
    ASSERT_TRUE(store.Peek(1));
    EXPECT_EQ(t.reads, 1);

    // Changes the table without telling the store, so the old answer must still come from the
    // copy.
    t.rows[1].enabled = false;
    EXPECT_TRUE(store.Peek(1)->Admits(888)) << "the copy stands until the change is reported";
    store.Changed(1);
    EXPECT_FALSE(store.Peek(1));
    EXPECT_FALSE(store.Get(1)->Admits(888));
    EXPECT_EQ(t.reads, 2);

    EXPECT_TRUE(store.Get(2)->Admits(9528));
    t.rows.erase(2);
    store.ChangedAll();
    EXPECT_FALSE(store.Get(2)->live);
    // Two reads for user 1 and two for user 2, the second one after ChangedAll().
    EXPECT_EQ(t.reads, 4);
}

TEST(UserState, AReadThatRacedWithAChangeIsAnsweredButNotKept) {
    Table t;
    t.rows[7] = Live({888});
    // The hook calls back into the store from inside Get(), on the same thread, so the store must
    // allow Changed() and ChangedAll() while its loader runs.
    LocalUserStateStore store([&](std::uint64_t id) { return t.Read(id); });
    // The user is frozen and reported while the first read is under way, after it saw the old row.
    t.during_read = [&] {
        t.rows[7].enabled = false;
        store.Changed(7);
    };
    // The caller gets the state as it was read, before the freeze; the next Get() has to read
    // again.
    EXPECT_TRUE(store.Get(7)->Admits(888));
    EXPECT_FALSE(store.Peek(7)) << "a stale read must not outlive the change";
    EXPECT_FALSE(store.Get(7)->Admits(888));

    // The same for a change of every user.
    t.rows[8] = Live({888});
    t.during_read = [&] {
        t.rows[8].roles = {9528};
        store.ChangedAll();
    };
    EXPECT_TRUE(store.Get(8)->Admits(888));
    EXPECT_FALSE(store.Get(8)->Admits(888));
}

TEST(UserState, AFailedReadIsNotKept) {
    int calls = 0;
    LocalUserStateStore store([&](std::uint64_t) -> UserState {
        // Only the first call throws, so the last Get() shows that a failure does not block later
        // reads.
        if (++calls == 1) throw std::runtime_error("database away");
        return Live({888});
    });
    EXPECT_THROW(store.Get(3), std::runtime_error);
    EXPECT_FALSE(store.Peek(3));
    EXPECT_TRUE(store.Get(3)->Admits(888));
}

TEST(UserState, KeepsAtMostItsCapOfUsers) {
    int reads = 0;
    // The second argument is the cap, here four users.
    LocalUserStateStore store([&](std::uint64_t) { return ++reads, Live({888}); }, 4);
    for (std::uint64_t id = 1; id <= 4; ++id) store.Get(id);
    EXPECT_TRUE(store.Peek(4));
    store.Get(5);  // the fifth drops the others
    EXPECT_FALSE(store.Peek(1));
    EXPECT_TRUE(store.Peek(5));
}

}  // namespace
