#pragma once
// What a console role may do to other roles and hand out to them. A root role (system.root-authorities) acts on
// every role and grants without limit. Any other role acts only on the roles strictly below it, never on its own
// or one above or beside it, and grants only what it holds itself: access rules, menus, the buttons of a menu,
// and data rights within its own data rights and its reach. Without these bounds a role allowed to edit roles could
// lift itself, or a role it makes, to an administrator.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "model/system/request/sys_casbin.h"
#include "service/system/authority_reach.h"
#include "utils/result.h"

namespace sql {
class Executor;
}

namespace runtime {
class Facilities;
}

namespace service::system {

class CasbinService;

// The refusals' fixed words.
inline constexpr const char* kNotYourRole = "无权操作该角色";
inline constexpr const char* kBeyondYourRights = "无权授予超出自身的权限";

// A failed look-up: a failure whose answer shows no text of its own (the cause is only logged).
utils::Error LookupFailed(const utils::Error& error);

class AuthorityGrant {
public:
    // The caller's place in the role tree (no query for a root caller); a failed look-up is LookupFailed.
    static utils::Result<AuthorityGrant> Load(const runtime::Facilities& env, CasbinService& casbin,
                                               sql::Executor& db, std::uint64_t caller);

    bool IsRoot() const { return reach_.IsRoot(); }
    std::uint64_t Caller() const { return reach_.Caller(); }

    // kNotYourRole unless `role` lies strictly below the caller (any role for a root caller).
    utils::Result<void> MayAdminister(std::uint64_t role) const;
    // kNotYourRole unless `role` is the caller's own or below it.
    utils::Result<void> MayReach(std::uint64_t role) const;
    // kNotYourRole unless `parent` is the caller's role or one below it; a root caller places a role anywhere,
    // at the top (0) included.
    utils::Result<void> MayPlaceUnder(std::optional<std::uint64_t> parent) const;

    // kBeyondYourRights unless every (path, method) is one of the caller's own rules.
    utils::Result<void> MayGrantRules(const std::vector<model::system::request::CasbinInfo>& rules) const;
    // kBeyondYourRights unless every menu is one of the caller's menus.
    utils::Result<void> MayGrantMenus(sql::Executor& db, const std::vector<std::uint64_t>& menus) const;
    // kBeyondYourRights unless the caller holds every button on that menu.
    utils::Result<void> MayGrantButtons(sql::Executor& db, std::uint64_t menu,
                                        const std::vector<std::uint64_t>& buttons) const;
    // kBeyondYourRights unless every role is in the caller's own data rights, its reach, or `new_role` (a role
    // being made below the caller, not stored yet).
    utils::Result<void> MayGrantData(sql::Executor& db, const std::vector<std::uint64_t>& roles,
                                     std::uint64_t new_role = 0) const;
    // Everything `role` holds (rules, menus, buttons) is held by the caller too: what a copy of it would be given.
    utils::Result<void> MayGrantAllOf(sql::Executor& db, std::uint64_t role) const;

    // The rules of `rules` the caller holds itself (all of them for a root caller), in their order.
    std::vector<model::system::request::CasbinInfo> HeldOf(
        const std::vector<model::system::request::CasbinInfo>& rules) const;

private:
    AuthorityGrant(CasbinService& casbin, AuthorityReach reach) : casbin_(&casbin), reach_(std::move(reach)) {}

    CasbinService* casbin_;  // the rules each role holds
    AuthorityReach reach_;
};

}  // namespace service::system
