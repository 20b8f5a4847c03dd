/*
 * Keeps one shared copy per user in memory and goes to the loader only when none is current. Get
 * notes the user's version and the store's epoch, loads without the lock, and stores the result
 * only if neither number has moved. Changed and ChangedAll move them, so a load that overlaps a
 * change serves its own caller alone.
 */
#include "service/system/user_state.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "model/system/sys_authority.h"
#include "model/system/sys_user.h"
#include "platform/sql/query.h"
#include "runtime/facilities.h"

namespace service::system {

// Binary search needs ascending roles; LoadUserState sorts them.
bool UserState::Holds(std::uint64_t role) const { return std::binary_search(roles.begin(), roles.end(), role); }

LocalUserStateStore::LocalUserStateStore(UserStateLoader loader, std::size_t max_users)
    : loader_(std::move(loader)), max_users_(std::max<std::size_t>(1, max_users)) {}

std::shared_ptr<const UserState> LocalUserStateStore::Peek(std::uint64_t id) {
    std::shared_lock lock(mu_);
    auto it = users_.find(id);
    if (it == users_.end()) return nullptr;
    return it->second.state;
}

std::shared_ptr<const UserState> LocalUserStateStore::Get(std::uint64_t id) {
    std::uint64_t version = 0;
    std::uint64_t epoch = 0;
    {
        std::unique_lock lock(mu_);
        auto it = users_.find(id);
        if (it != users_.end() && it->second.state) return it->second.state;
        if (it == users_.end() && users_.size() >= max_users_) {
            users_.clear();
            // Clearing restarts versions at 0, so an older load noted at version 0 would match a
            // fresh entry; the new epoch rules it out.
            ++epoch_;
        }
        version = users_[id].version;
        epoch = epoch_;
    }
    // Runs unlocked, so two first requests may both load. If it throws, the entry stays without
    // state and the next Get tries again.
    auto state = std::make_shared<const UserState>(loader_(id));
    std::unique_lock lock(mu_);
    if (epoch_ == epoch) {
        auto it = users_.find(id);
        if (it != users_.end() && it->second.version == version) it->second.state = state;
    }
    return state;
}

void LocalUserStateStore::Changed(std::uint64_t id) {
    std::unique_lock lock(mu_);
    Entry& e = users_[id];
    ++e.version;
    e.state.reset();
}

void LocalUserStateStore::ChangedAll() {
    std::unique_lock lock(mu_);
    users_.clear();
    ++epoch_;
}

UserState LoadUserState(const runtime::Facilities& env_, std::uint64_t id) {
    auto db = env_.RequirePrimaryDB();
    UserState state;
    auto user = db->Model<model::system::SysUser>().Where("id = ?", id).TryFirst();
    if (!user) return state;
    state.live = true;
    state.enabled = user->Enable == 1;
    state.roles.push_back(user->AuthorityId);
    // The join rows alone: whether the roles themselves still exist is the policy check's concern.
    for (const auto& held : db->Model<model::system::SysUserAuthority>().Where("sys_user_id = ?", id).Find())
        state.roles.push_back(held.SysAuthorityAuthorityId);
    // Current role 2 with join rows 3 and 2 gives 2, 3, 2, which becomes 2, 3.
    std::sort(state.roles.begin(), state.roles.end());
    state.roles.erase(std::unique(state.roles.begin(), state.roles.end()), state.roles.end());
    return state;
}

}  // namespace service::system
