#pragma once
// What the token check must know of a console user, kept per process so that a request in the steady state reads
// no database: whether the user is live (not deleted), whether it is enabled, and which roles it holds. Every
// change to a user's enable flag, its deletion or its roles reports the user as changed, and the next request of
// that user loads it again (one read).
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace runtime {
class Facilities;
}

namespace service::system {

struct UserState {
    bool live = false;                 // a row that is not deleted
    bool enabled = false;              // enable = 1
    std::vector<std::uint64_t> roles;  // its role list and its current role, ascending, without repeats

    bool Holds(std::uint64_t role) const;
    // Whether a token of this user naming `role` may still act.
    bool Admits(std::uint64_t role) const { return live && enabled && Holds(role); }
};

// The store the token check reads. Called concurrently from request threads.
class UserStateStore {
public:
    virtual ~UserStateStore() = default;
    // The state of user `id` when a current copy is at hand (null otherwise); never blocks (the I/O threads call
    // it) and copies nothing.
    virtual std::shared_ptr<const UserState> Peek(std::uint64_t id) = 0;
    // The current state, loading it when no current copy is at hand (blocks). Throws what the loader throws.
    virtual std::shared_ptr<const UserState> Get(std::uint64_t id) = 0;
    // User `id` changed: every copy taken before is stale.
    virtual void Changed(std::uint64_t id) = 0;
    // Any user may have changed.
    virtual void ChangedAll() = 0;
};

// Reads one user's state; throws on a database failure.
using UserStateLoader = std::function<UserState(std::uint64_t id)>;

// The store of one process: a copy per user id, stamped with the user's version, which Changed bumps. A load that
// raced with a change is answered but not kept, so a stale read never outlives the change.
class LocalUserStateStore final : public UserStateStore {
public:
    // At most `max_users` copies; beyond that all are dropped at once and loaded again as used.
    explicit LocalUserStateStore(UserStateLoader loader, std::size_t max_users = 100000);

    std::shared_ptr<const UserState> Peek(std::uint64_t id) override;
    std::shared_ptr<const UserState> Get(std::uint64_t id) override;
    void Changed(std::uint64_t id) override;
    void ChangedAll() override;

private:
    struct Entry {
        std::uint64_t version = 0;
        std::shared_ptr<const UserState> state;
    };

    UserStateLoader loader_;
    std::size_t max_users_;
    std::shared_mutex mu_;
    std::uint64_t epoch_ = 0;  // bumped by ChangedAll, which forgets every entry's version
    std::unordered_map<std::uint64_t, Entry> users_;
};

// A user's state read from the primary database: the live row (soft-deleted rows count as absent) and its roles.
UserState LoadUserState(const runtime::Facilities& env, std::uint64_t id);

}  // namespace service::system
