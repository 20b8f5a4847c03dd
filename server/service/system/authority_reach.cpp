/*
 * Turns stored parent links into the set of roles a caller administers. One query yields a
 * child-to-parent map; Load inverts it and walks down from the caller, so later questions are set
 * look-ups with no further query. LiesUnder walks the same map upwards for a single pair of roles.
 * Root roles skip the tree altogether.
 */
#include "service/system/authority_reach.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "service/stores.h"
#include "model/system/sys_authority.h"
#include "platform/sql/query.h"
#include "service/capture.h"

namespace service::system {

using model::system::SysAuthority;

RoleParents ReadRoleParents(sql::Executor& db) {
    RoleParents parents;
    // A null parent is stored as 0, so both walks need to know only one mark for the top.
    for (const SysAuthority& r : db.Model<SysAuthority>().Select({"authority_id", "parent_id"}).Find())
        parents[r.AuthorityId] = r.ParentId.value_or(0);
    return parents;
}

bool LiesUnder(const RoleParents& parents, std::uint64_t role, std::uint64_t ancestor) {
    std::unordered_set<std::uint64_t> seen;
    // With 5 under 3 and 3 under 1, asking whether 5 lies under 1 visits 5, 3, 1 and answers true.
    // A repeated id makes insert fail, which ends the walk.
    for (std::uint64_t at = role; at != 0 && seen.insert(at).second;) {
        if (at == ancestor) return true;
        auto it = parents.find(at);
        if (it == parents.end()) return false;
        at = it->second;
    }
    return false;
}

bool AuthorityReach::IsRootRole(const runtime::Facilities& env_, std::uint64_t role) {
    const auto& roots = env_.Config()->system.root_authorities;
    // Negative configured ids are skipped, because the cast would turn them into huge unsigned
    // ids.
    return std::any_of(roots.begin(), roots.end(),
                       [&](std::int64_t r) { return r >= 0 && static_cast<std::uint64_t>(r) == role; });
}

utils::Result<AuthorityReach> AuthorityReach::Load(const runtime::Facilities& env, sql::Executor& db,
                                                   std::uint64_t caller) {
    const bool root = IsRootRole(env, caller);
    // The empty set is enough here: Administers tests the root flag before it looks at the set.
    if (root) return AuthorityReach(caller, true, {});
    auto parents = Capture([&] { return ReadRoleParents(db); });
    if (!parents) return parents.error();
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> children;
    for (const auto& [role, parent] : *parents)
        if (parent != 0 && parent != role) children[parent].push_back(role);
    // Breadth-first from the caller; the visited set also stops a cycle stored by hand.
    std::unordered_set<std::uint64_t> below;
    std::vector<std::uint64_t> frontier{caller};
    while (!frontier.empty()) {
        std::vector<std::uint64_t> next;
        for (std::uint64_t id : frontier) {
            auto it = children.find(id);
            if (it == children.end()) continue;
            // The caller stays out of its own set even if a stored cycle leads back to it, so it
            // is not counted as strictly below itself.
            for (std::uint64_t child : it->second)
                if (child != caller && below.insert(child).second) next.push_back(child);
        }
        frontier = std::move(next);
    }
    return AuthorityReach(caller, false, std::move(below));
}

utils::Result<AuthorityReach> AuthorityReach::Load(const runtime::Facilities& env, std::uint64_t caller) {
    if (IsRootRole(env, caller)) return AuthorityReach(caller, true, {});
    auto db = env.RequirePrimaryDB();
    return Load(env, *db, caller);
}

}  // namespace service::system
