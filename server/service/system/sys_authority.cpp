#include "service/system/sys_authority.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "service/stores.h"
#include "model/system/request/sys_casbin.h"
#include "model/system/sys_menu.h"
#include "model/system/sys_user.h"
#include "platform/sql/query.h"
#include "service/capture.h"
#include "service/system/authority_grant.h"
#include "service/system/casbin_service.h"
#include "service/system/sys_menu.h"
#include "service/system/user_state.h"

namespace service::system {

using model::system::SysAuthority;
using model::system::SysAuthorityBtn;
using model::system::SysBaseMenu;
using model::system::SysUser;
using model::system::SysUserAuthority;
using model::system::request::CasbinInfo;

namespace {

constexpr const char* kIdTaken = "存在相同角色id";
constexpr const char* kNoSuchRole = "该角色不存在";
constexpr const char* kRoleInUse = "此角色有用户正在使用禁止删除";
constexpr const char* kParentInsideItself = "父角色不能是该角色自身或其子角色";
constexpr const char* kHasChildren = "此角色存在子角色不允许删除";
constexpr const char* kButtonInUse = "此按钮正在被使用无法删除";

// Whether a role holds `authority_id`. Only a row found is "taken" and only "no such row" is free: a look-up that
// fails is a failure of its own, its cause kept for the log.
utils::Result<bool> IdTaken(sql::Executor& db, std::uint64_t authority_id) {
    try {
        db.Model<SysAuthority>().Where("authority_id = ?", authority_id).First();
        return true;
    } catch (const sql::NotFound&) {
        return false;
    } catch (const std::exception& e) {
        return LookupFailed(utils::Failure(e.what()));
    }
}

// Refused with "存在相同角色id" when the id is taken; a failed look-up is returned as it is.
utils::Result<void> IdFree(sql::Executor& db, std::uint64_t authority_id) {
    auto taken = IdTaken(db, authority_id);
    if (!taken) return taken.error();
    if (*taken) return utils::Refusal(utils::ErrorKind::kConflict, kIdTaken);
    return {};
}

std::vector<std::uint64_t> IdsOf(const std::vector<SysAuthority>& roles) {
    std::vector<std::uint64_t> out;
    for (const SysAuthority& r : roles) out.push_back(r.AuthorityId);
    return out;
}

// What a new role may call: its menus, its own account and signing out.
const std::vector<CasbinInfo>& DefaultRules() {
    static const std::vector<CasbinInfo> rules = {
        {"/menu/getMenu", "POST"},        {"/jwt/jsonInBlacklist", "POST"}, {"/base/login", "POST"},
        {"/user/admin_register", "POST"}, {"/user/changePassword", "POST"}, {"/user/setUserAuthority", "POST"},
        {"/user/setUserInfo", "PUT"},     {"/user/getUserInfo", "GET"},
    };
    return rules;
}

// The role's menu set becomes exactly `menus` (join rows only).
void ReplaceMenus(sql::Executor& db, std::uint64_t authority_id, const std::vector<SysBaseMenu>& menus) {
    SysAuthority owner;
    owner.AuthorityId = authority_id;
    db.Model<SysAuthority>().Association<SysBaseMenu>("SysBaseMenus", owner).Replace(menus);
}

// Fills the children of `role`, and theirs, to any depth. Returns the error of the last lookup made, if it failed:
// a failed lookup leaves that role without children and the walk goes on.
std::optional<utils::Error> FillChildren(sql::Executor& db, SysAuthority& role) {
    auto found = Capture([&] {
        return db.Model<SysAuthority>().Where("parent_id = ?", role.AuthorityId).Preload("DataAuthorityId").Find();
    });
    if (!found) {
        role.Children.emplace();
        return found.error();
    }
    role.Children = std::move(*found);
    std::optional<utils::Error> last;
    for (SysAuthority& child : *role.Children) last = FillChildren(db, child);
    return last;
}

}  // namespace

utils::Result<SysAuthority> AuthorityService::CreateAuthority(std::uint64_t caller, SysAuthority authority) {
    auto db = env_.RequirePrimaryDB();
    auto grant = AuthorityGrant::Load(env_, casbin_, *db, caller);
    if (!grant) return grant.error();
    if (auto ok = grant->MayPlaceUnder(authority.ParentId); !ok) return ok.error();
    if (auto ok = grant->MayGrantData(*db, IdsOf(authority.DataAuthorityId), authority.AuthorityId); !ok)
        return ok.error();
    auto created = Capture([&]() -> utils::Result<SysAuthority> {
        if (auto free = IdFree(*db, authority.AuthorityId); !free) return free.error();
        // The role, the join rows of its body and its default menu stand or fall together.
        db->Transaction([&](sql::Tx& tx) {
            tx.Model<SysAuthority>().Create(authority);
            const SysBaseMenu dashboard = DashboardMenu();
            if (tx.Model<SysBaseMenu>().Unscoped().Where("id = ?", dashboard.ID).Count() == 0) {
                SysBaseMenu row = dashboard;
                tx.Model<SysBaseMenu>().OmitAssociations().Create(row);
            }
            ReplaceMenus(tx, authority.AuthorityId, {dashboard});
        });
        return authority;
    });
    if (!created) return created;
    // The rules live in the policy engine's own store; a role left without them can be given them later, so their
    // failure is not the creation's (it is not reported). A lower creator passes on only the default rules it
    // holds itself.
    (void)casbin_.UpdateCasbin(created->AuthorityId, grant->HeldOf(DefaultRules()));
    return created;
}

utils::Result<SysAuthority> AuthorityService::CopyAuthority(std::uint64_t caller, SysAuthority authority,
                                                            std::uint64_t old_authority_id) {
    auto db = env_.RequirePrimaryDB();
    auto grant = AuthorityGrant::Load(env_, casbin_, *db, caller);
    if (!grant) return grant.error();
    if (auto ok = grant->MayReach(old_authority_id); !ok) return ok.error();
    if (auto ok = grant->MayPlaceUnder(authority.ParentId); !ok) return ok.error();
    if (auto ok = grant->MayGrantData(*db, IdsOf(authority.DataAuthorityId), authority.AuthorityId); !ok)
        return ok.error();
    // A copy is given everything the old role holds: a lower caller may copy only a role that holds no more
    // than the caller itself.
    if (auto ok = grant->MayGrantAllOf(*db, old_authority_id); !ok) return ok.error();
    auto copied = Capture([&]() -> utils::Result<SysAuthority> {
        if (auto free = IdFree(*db, authority.AuthorityId); !free) return free.error();
        authority.Children.reset();
        auto menus = menus_.GetMenuAuthority(old_authority_id);
        if (!menus) return menus.error();
        authority.SysBaseMenus.clear();
        for (const model::system::SysMenu& m : *menus) {
            SysBaseMenu base = m;
            base.ID = std::stoull(m.MenuId);
            authority.SysBaseMenus.push_back(std::move(base));
        }
        db->Transaction([&](sql::Tx& tx) {
            tx.Model<SysAuthority>().Create(authority);
            auto buttons = tx.Model<SysAuthorityBtn>().Where("authority_id = ?", old_authority_id).Find();
            if (buttons.empty()) return;
            for (SysAuthorityBtn& b : buttons) b.AuthorityId = authority.AuthorityId;
            tx.Model<SysAuthorityBtn>().OmitAssociations().Create(buttons);
        });
        return authority;
    });
    if (!copied) return copied;
    if (auto rules = casbin_.UpdateCasbin(copied->AuthorityId, casbin_.GetPolicyPathByAuthorityId(old_authority_id));
        !rules) {
        // A copy without the old role's rules is not a copy: it goes again, with all it holds.
        (void)DeleteRole(*db, copied->AuthorityId);
        return rules.error();
    }
    return copied;
}

utils::Result<SysAuthority> AuthorityService::UpdateAuthority(std::uint64_t caller, SysAuthority authority) {
    auto db = env_.RequirePrimaryDB();
    auto grant = AuthorityGrant::Load(env_, casbin_, *db, caller);
    if (!grant) return grant.error();
    if (auto ok = grant->MayAdminister(authority.AuthorityId); !ok) return ok.error();
    return Capture([&]() -> utils::Result<SysAuthority> {
        SysAuthority stored = db->Model<SysAuthority>().Where("authority_id = ?", authority.AuthorityId).First();
        // A zero parent is not written; another one must stay within the caller's part of the tree, so a role is
        // never moved out from under the caller or above it.
        if (authority.ParentId && *authority.ParentId != 0 && authority.ParentId != stored.ParentId) {
            if (auto ok = grant->MayPlaceUnder(authority.ParentId); !ok) return ok.error();
            // A parent at or below the role itself would make a cycle that drops both out of the role tree.
            if (LiesUnder(ReadRoleParents(*db), *authority.ParentId, authority.AuthorityId))
                return utils::Refusal(utils::ErrorKind::kRefused, kParentInsideItself);
        }
        // Columns only: the role's menus, data authority and users stay as they are.
        db->Model<SysAuthority>().UpdateNonZero(authority);
        return authority;
    });
}

utils::Result<void> AuthorityService::DeleteAuthority(std::uint64_t caller, const SysAuthority& authority) {
    auto db = env_.RequirePrimaryDB();
    auto grant = AuthorityGrant::Load(env_, casbin_, *db, caller);
    if (!grant) return grant.error();
    if (auto ok = grant->MayAdminister(authority.AuthorityId); !ok) return ok;
    return DeleteRole(*db, authority.AuthorityId);
}

utils::Result<void> AuthorityService::DeleteRole(sql::Database& primary, std::uint64_t id) {
    sql::Database* db = &primary;
    return Capture([&]() -> utils::Result<void> {
        auto role = db->Model<SysAuthority>().Where("authority_id = ?", id).Preload("Users").TryFirst();
        if (!role) return utils::Refusal(utils::ErrorKind::kNotFound, kNoSuchRole);
        // A user acting as the role without holding it counts as a user of it too.
        if (!role->Users.empty() || db->Model<SysUser>().Where("authority_id = ?", id).TryFirst())
            return utils::Refusal(utils::ErrorKind::kRefused, kRoleInUse);
        if (db->Model<SysAuthority>().Where("parent_id = ?", id).TryFirst())
            return utils::Refusal(utils::ErrorKind::kRefused, kHasChildren);

        // The row and its joins go together; on failure nothing is removed and the rules stay too.
        db->Transaction([&](sql::Tx& tx) {
            SysAuthority doomed =
                tx.Model<SysAuthority>().Where("authority_id = ?", id).Preload("SysBaseMenus").First();
            tx.Model<SysAuthority>().Delete(doomed);
            if (!doomed.SysBaseMenus.empty())
                tx.Model<SysAuthority>().Association<SysBaseMenu>("SysBaseMenus", doomed).Delete(doomed.SysBaseMenus);
            try {
                // Rows of users deleted since; their failure does not keep the role.
                tx.Transaction([&](sql::Tx& step) {
                    step.Model<SysUserAuthority>().Where("sys_authority_authority_id = ?", id).Delete();
                });
            } catch (const std::exception&) {
            }
            tx.Model<SysAuthorityBtn>().Where("authority_id = ?", id).Delete();
        });
        // A role without rules removes none: false is no failure here.
        (void)casbin_.ClearCasbin(0, {std::to_string(id)});
        // Join rows of deleted users went with the role: cached user states must not still name it.
        user_states_.ChangedAll();
        return {};
    });
}

utils::Result<service::Page<model::system::SysAuthority>> AuthorityService::GetAuthorityInfoList(const common::request::PageInfo& page) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<service::Page<model::system::SysAuthority>> {
        service::Page<model::system::SysAuthority> out;
        out.total = db->Model<SysAuthority>().Where("parent_id = ?", 0).Count();
        if (out.total == 0) return out;
        out.list = db->Model<SysAuthority>()
                       .Where("parent_id = ?", 0)
                       .Page(page.page, page.page_size)
                       .Preload("DataAuthorityId")
                       .Find();
        std::optional<utils::Error> last;
        for (SysAuthority& role : out.list) last = FillChildren(*db, role);
        if (last) return std::move(*last);
        return out;
    });
}

utils::Result<SysAuthority> ReadAuthorityInfo(const runtime::Facilities& env, const SysAuthority& authority) {
    auto db = env.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<SysAuthority> {
        auto found = db->Model<SysAuthority>()
                         .Where("authority_id = ?", authority.AuthorityId)
                         .Preload("DataAuthorityId")
                         .TryFirst();
        if (!found) return utils::NotFound(kRecordNotFound);
        return std::move(*found);
    });
}

utils::Result<SysAuthority> AuthorityService::GetAuthorityInfo(const SysAuthority& authority) {
    return ReadAuthorityInfo(env_, authority);
}

utils::Result<void> AuthorityService::SetDataAuthority(std::uint64_t caller, const SysAuthority& authority) {
    auto db = env_.RequirePrimaryDB();
    auto grant = AuthorityGrant::Load(env_, casbin_, *db, caller);
    if (!grant) return grant.error();
    if (auto ok = grant->MayAdminister(authority.AuthorityId); !ok) return ok;
    if (auto ok = grant->MayGrantData(*db, IdsOf(authority.DataAuthorityId)); !ok) return ok;
    return Capture([&] {
        // The set is replaced by the role's id alone: a role that cannot be loaded still gets its join rows.
        SysAuthority owner;
        owner.AuthorityId = authority.AuthorityId;
        db->Model<SysAuthority>()
            .Association<SysAuthority>("DataAuthorityId", owner)
            .Replace(authority.DataAuthorityId);
    });
}

utils::Result<void> SetRoleMenus(sql::Database& db, const SysAuthority& authority) {
    // A role that cannot be loaded still gets its join rows: the grant names the role by id alone.
    return Capture([&] { ReplaceMenus(db, authority.AuthorityId, authority.SysBaseMenus); });
}

utils::Result<void> AuthorityService::SetMenuAuthority(const SysAuthority& authority) {
    auto db = env_.RequirePrimaryDB();
    return SetRoleMenus(*db, authority);
}

utils::Result<std::vector<std::uint64_t>> AuthorityBtnService::GetAuthorityBtn(std::uint64_t authority_id,
                                                                               std::uint64_t menu_id) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&] {
        return db->Model<SysAuthorityBtn>()
            .Where("authority_id = ? AND sys_menu_id = ?", authority_id, menu_id)
            .Pluck<std::uint64_t>("sys_base_menu_btn_id");
    });
}

utils::Result<void> AuthorityBtnService::SetAuthorityBtn(std::uint64_t caller, std::uint64_t authority_id,
                                                         std::uint64_t menu_id,
                                                         const std::vector<std::uint64_t>& selected) {
    auto db = env_.RequirePrimaryDB();
    auto grant = AuthorityGrant::Load(env_, casbin_, *db, caller);
    if (!grant) return grant.error();
    if (auto ok = grant->MayAdminister(authority_id); !ok) return ok;
    if (auto ok = grant->MayGrantButtons(*db, menu_id, selected); !ok) return ok;
    return Capture([&] {
        db->Transaction([&](sql::Tx& tx) {
            tx.Model<SysAuthorityBtn>().Where("authority_id = ? AND sys_menu_id = ?", authority_id, menu_id).Delete();
            if (selected.empty()) return;
            std::vector<SysAuthorityBtn> grants;
            grants.reserve(selected.size());
            for (std::uint64_t button : selected) {
                SysAuthorityBtn g;
                g.AuthorityId = authority_id;
                g.SysMenuID = menu_id;
                g.SysBaseMenuBtnID = button;
                grants.push_back(std::move(g));
            }
            tx.Model<SysAuthorityBtn>().OmitAssociations().Create(grants);
        });
    });
}

utils::Result<void> AuthorityBtnService::CanRemoveAuthorityBtn(const std::string& button_id) {
    auto db = env_.RequirePrimaryDB();
    try {
        db->Model<SysAuthorityBtn>().Where("sys_base_menu_btn_id = ?", button_id).First();
    } catch (const sql::NotFound&) {
        return {};
    } catch (const std::exception& e) {
        return utils::Refusal(utils::ErrorKind::kRefused, kButtonInUse, {}, e.what());
    }
    return utils::Refusal(utils::ErrorKind::kRefused, kButtonInUse);
}

}  // namespace service::system
