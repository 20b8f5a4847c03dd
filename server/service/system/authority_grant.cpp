/*
 * Decides whether a calling role may manage another role or hand out rights, on the rule that
 * nobody grants what they do not hold. Load reads the caller's reach over other roles once; the
 * checks on rules, menus and buttons read the caller's own grants anew at each call and compare
 * them with what is wanted. A check answers with an empty success, a refusal naming the first
 * thing missing, or a failure when a lookup went wrong. A root caller passes the grant checks
 * without any lookup.
 */
#include "service/system/authority_grant.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "model/system/sys_authority.h"
#include "model/system/sys_authority_btn.h"
#include "platform/sql/query.h"
#include "service/capture.h"
#include "service/system/casbin_service.h"

namespace service::system {

using model::system::SysAuthority;
using model::system::SysAuthorityBtn;
using model::system::SysAuthorityMenu;
using model::system::request::CasbinInfo;

namespace {

// The refusal carries a fixed text, with the two role numbers kept apart from it in the last
// argument.
utils::Error NotYourRole(std::uint64_t caller, std::uint64_t role) {
    return utils::Refusal(utils::ErrorKind::kRefused, kNotYourRole, {},
                          "role " + std::to_string(caller) + " does not administer role " + std::to_string(role));
}

utils::Error Beyond(std::uint64_t caller, const std::string& what) {
    return utils::Refusal(utils::ErrorKind::kRefused, kBeyondYourRights, {},
                          "role " + std::to_string(caller) + " does not hold " + what);
}

using Pair = std::pair<std::string, std::string>;

// Rules are compared as exact pairs of path and method, path first. Holding GET on a path does not
// cover POST on it.
std::set<Pair> RulesOf(CasbinService& casbin, std::uint64_t role) {
    std::set<Pair> out;
    for (const CasbinInfo& r : casbin.GetPolicyPathByAuthorityId(role)) out.emplace(r.Path, r.Method);
    return out;
}

// The first of `wanted` missing from `held`, if any.
template <class T>
std::optional<T> FirstMissing(const std::vector<T>& wanted, const std::set<T>& held) {
    // Goes through the list in the caller's order: wanted 3, 7, 9 against held 3 and 9 gives 7. An
    // empty list has nothing missing.
    for (const T& w : wanted)
        if (!held.contains(w)) return w;
    return std::nullopt;
}

utils::Result<std::set<std::uint64_t>> MenusOf(sql::Executor& db, std::uint64_t role) {
    auto ids = Capture([&] {
        return db.Model<SysAuthorityMenu>()
            .Where("sys_authority_authority_id = ?", role)
            .Pluck<std::uint64_t>("sys_base_menu_id");
    });
    // A failed query is passed on as an error; taken as an empty set it would read as a role
    // without menus.
    if (!ids) return LookupFailed(ids.error());
    return std::set<std::uint64_t>(ids->begin(), ids->end());
}

// "menu:button" of every button grant of the role, or those on one menu.
utils::Result<std::set<std::string>> ButtonsOf(sql::Executor& db, std::uint64_t role,
                                               std::optional<std::uint64_t> menu = std::nullopt) {
    auto grants = Capture([&] {
        auto q = db.Model<SysAuthorityBtn>();
        q.Where("authority_id = ?", role);
        if (menu) q.Where("sys_menu_id = ?", *menu);
        return q.Find();
    });
    if (!grants) return LookupFailed(grants.error());
    std::set<std::string> out;
    // Button 12 on menu 4 becomes "4:12". With the menu in the key, a grant of the same button ID
    // under another menu does not count.
    for (const SysAuthorityBtn& g : *grants)
        out.insert(std::to_string(g.SysMenuID) + ":" + std::to_string(g.SysBaseMenuBtnID));
    return out;
}

}  // namespace

utils::Error LookupFailed(const utils::Error& error) {
    // Takes the first of cause, message and text that is not empty. The original kind is dropped
    // for kFailed, so a lookup that went wrong is not mistaken for a refusal or a missing row.
    const std::string& cause = !error.cause.empty() ? error.cause : !error.message.empty() ? error.message : error.text;
    return utils::Error{utils::ErrorKind::kFailed, {}, {}, cause};
}

utils::Result<AuthorityGrant> AuthorityGrant::Load(const runtime::Facilities& env, CasbinService& casbin,
                                                   sql::Executor& db, std::uint64_t caller) {
    // The reach is a snapshot: a change to the roles after this call is not seen by the grant
    // object.
    auto reach = AuthorityReach::Load(env, db, caller);
    if (!reach) return LookupFailed(reach.error());
    return AuthorityGrant(casbin, std::move(*reach));
}

utils::Result<void> AuthorityGrant::MayAdminister(std::uint64_t role) const {
    if (reach_.Administers(role)) return {};
    return NotYourRole(Caller(), role);
}

utils::Result<void> AuthorityGrant::MayReach(std::uint64_t role) const {
    // Asks the reach a different question from MayAdminister (Within, not Administers) but refuses
    // with the same error.
    if (reach_.Within(role)) return {};
    return NotYourRole(Caller(), role);
}

utils::Result<void> AuthorityGrant::MayPlaceUnder(std::optional<std::uint64_t> parent) const {
    if (IsRoot()) return {};
    // No parent and parent 0 are treated alike: only a root caller may use them, and the refusal
    // then names role 0.
    if (parent && *parent != 0 && reach_.Within(*parent)) return {};
    return NotYourRole(Caller(), parent.value_or(0));
}

utils::Result<void> AuthorityGrant::MayGrantRules(const std::vector<CasbinInfo>& rules) const {
    if (IsRoot()) return {};
    const std::set<Pair> held = RulesOf(*casbin_, Caller());
    // One missing rule refuses the whole list; an empty list passes.
    for (const CasbinInfo& r : rules)
        if (!held.contains({r.Path, r.Method})) return Beyond(Caller(), "rule " + r.Method + " " + r.Path);
    return {};
}

// The filtering counterpart of MayGrantRules: rules the caller lacks are left out instead of
// causing a refusal. Order and duplicates are kept.
std::vector<CasbinInfo> AuthorityGrant::HeldOf(const std::vector<CasbinInfo>& rules) const {
    if (IsRoot()) return rules;
    const std::set<Pair> held = RulesOf(*casbin_, Caller());
    std::vector<CasbinInfo> out;
    for (const CasbinInfo& r : rules)
        if (held.contains({r.Path, r.Method})) out.push_back(r);
    return out;
}

utils::Result<void> AuthorityGrant::MayGrantMenus(sql::Executor& db, const std::vector<std::uint64_t>& menus) const {
    if (IsRoot() || menus.empty()) return {};
    auto held = MenusOf(db, Caller());
    if (!held) return held.error();
    if (auto missing = FirstMissing(menus, *held)) return Beyond(Caller(), "menu " + std::to_string(*missing));
    return {};
}

utils::Result<void> AuthorityGrant::MayGrantButtons(sql::Executor& db, std::uint64_t menu,
                                                    const std::vector<std::uint64_t>& buttons) const {
    if (IsRoot() || buttons.empty()) return {};
    // Only the caller's grants on this one menu are needed, since all wanted keys start with the
    // same menu.
    auto held = ButtonsOf(db, Caller(), menu);
    if (!held) return held.error();
    std::vector<std::string> wanted;
    for (std::uint64_t b : buttons) wanted.push_back(std::to_string(menu) + ":" + std::to_string(b));
    if (auto missing = FirstMissing(wanted, *held)) return Beyond(Caller(), "button " + *missing);
    return {};
}

utils::Result<void> AuthorityGrant::MayGrantData(sql::Executor& db, const std::vector<std::uint64_t>& roles,
                                                 std::uint64_t new_role) const {
    if (IsRoot()) return {};
    std::set<std::uint64_t> own;
    bool loaded = false;
    for (std::uint64_t role : roles) {
        // Roles within reach need no data right of the caller's own, nor does the role being
        // created, which cannot be in the reach loaded earlier. A `new_role` of 0 means there is
        // none.
        if (reach_.Within(role) || (new_role != 0 && role == new_role)) continue;
        // The caller's data rights are read at most once, and only when a role needs them. With
        // roles 5, 8 and 9 and only 5 within reach, the query runs at 8 and its answer serves 9.
        if (!loaded) {
            auto caller = Capture([&] {
                return db.Model<SysAuthority>()
                    .Where("authority_id = ?", Caller())
                    .Preload("DataAuthorityId")
                    .TryFirst();
            });
            if (!caller) return LookupFailed(caller.error());
            // If the caller's row is absent the set stays empty, and the role at hand is refused.
            if (*caller)
                for (const SysAuthority& seen : (*caller)->DataAuthorityId) own.insert(seen.AuthorityId);
            loaded = true;
        }
        if (!own.contains(role)) return Beyond(Caller(), "data rights on role " + std::to_string(role));
    }
    return {};
}

utils::Result<void> AuthorityGrant::MayGrantAllOf(sql::Executor& db, std::uint64_t role) const {
    // A role trivially holds everything it has itself, so the caller's own role needs no
    // comparison.
    if (IsRoot() || role == Caller()) return {};
    std::vector<CasbinInfo> rules = casbin_->GetPolicyPathByAuthorityId(role);
    // Rules, menus and buttons are checked in that order, and the first gap or failed lookup ends
    // the check.
    if (auto held = MayGrantRules(rules); !held) return held;
    auto menus = MenusOf(db, role);
    if (!menus) return menus.error();
    if (auto held = MayGrantMenus(db, std::vector<std::uint64_t>(menus->begin(), menus->end())); !held) return held;
    auto buttons = ButtonsOf(db, role);
    if (!buttons) return buttons.error();
    if (buttons->empty()) return {};
    // The role's buttons may lie on several menus, so the caller's are loaded for all menus in one
    // query instead of calling MayGrantButtons for each menu.
    auto own = ButtonsOf(db, Caller());
    if (!own) return own.error();
    if (auto missing = FirstMissing(std::vector<std::string>(buttons->begin(), buttons->end()), *own))
        return Beyond(Caller(), "button " + *missing);
    return {};
}

}  // namespace service::system
