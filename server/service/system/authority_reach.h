#pragma once
// Which roles a console role administers. A role administers the roles strictly below it in the role tree (its
// descendants); a role listed in system.root-authorities administers every role. A role's "reach" is the role
// itself and the roles it administers: the users a caller may manage are those whose roles all lie in its reach.
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "utils/result.h"

namespace runtime {
class Facilities;
}
namespace sql {
class Executor;
}

namespace service::system {

// Each role's parent (0 at the top), read in one query: the role tree that the reach and re-parenting walk.
using RoleParents = std::unordered_map<std::uint64_t, std::uint64_t>;
RoleParents ReadRoleParents(sql::Executor& db);  // throws as the record layer does

// Whether `role` is `ancestor` or lies below it. The walk up stops at the top, at a missing role, or at a cycle
// already stored.
bool LiesUnder(const RoleParents& parents, std::uint64_t role, std::uint64_t ancestor);

class AuthorityReach {
public:
    // Reads the role tree (one query over sys_authorities) for `caller`. A caller unknown to the tree administers
    // nothing unless it is a root role.
    static utils::Result<AuthorityReach> Load(const runtime::Facilities& env, sql::Executor& db,
                                               std::uint64_t caller);
    // The same from the primary database.
    static utils::Result<AuthorityReach> Load(const runtime::Facilities& env, std::uint64_t caller);

    // Whether `role` is listed in system.root-authorities (read from the current configuration).
    static bool IsRootRole(const runtime::Facilities& env, std::uint64_t role);

    std::uint64_t Caller() const { return caller_; }
    bool IsRoot() const { return root_; }
    // `role` lies strictly below the caller (any role for a root caller).
    bool Administers(std::uint64_t role) const { return root_ || below_.contains(role); }
    // `role` is the caller's own or one it administers.
    bool Within(std::uint64_t role) const { return role == caller_ || Administers(role); }

private:
    AuthorityReach(std::uint64_t caller, bool root, std::unordered_set<std::uint64_t> below)
        : caller_(caller), root_(root), below_(std::move(below)) {}

    std::uint64_t caller_ = 0;
    bool root_ = false;
    std::unordered_set<std::uint64_t> below_;
};

}  // namespace service::system
