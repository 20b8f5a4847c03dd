/*
 * Builds menu trees from flat rows and keeps the base menus, their parameters and buttons, and the
 * menus each role holds. For a tree, rows are read in sort order, grouped by the text of their
 * parent's id and assembled from the "0" group downwards, so a row that no chain of parents joins
 * to "0" does not appear. Writes to a base menu run in one transaction with its parameters and
 * buttons, which refer to it by menu id. Changing a role's menus goes through AuthorityGrant's
 * checks before SetRoleMenus is called.
 */
#include "service/system/sys_menu.h"

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "service/stores.h"
#include "model/system/sys_authority.h"
#include "model/system/sys_authority_btn.h"
#include "platform/log/logger.h"
#include "platform/sql/query.h"
#include "service/capture.h"
#include "service/system/authority_grant.h"
#include "service/system/sys_authority.h"

namespace service::system {

namespace {

using model::system::SysAuthority;
using model::system::SysAuthorityBtn;
using model::system::SysAuthorityMenu;
using model::system::SysBaseMenu;
using model::system::SysBaseMenuBtn;
using model::system::SysBaseMenuParameter;
using model::system::SysMenu;

constexpr const char* kTopLevel = "0";  // the ParentId of a top-level menu

// Menus grouped by the id text of their parent, each group in read order.
template <class M>
using ByParent = std::unordered_map<std::string, std::vector<M>>;

// The menus under `parent`, each with its own subtree (children null when it has none). A group is taken out of
// `groups` when used, so every menu lands once and a parent chain that loops back is never followed.
template <class M, class IdText>
std::vector<M> TakeSubtree(ByParent<M>& groups, const std::string& parent, const IdText& id_text) {
    // With rows 1 (parent "0"), 2 (parent "1") and 3 (parent "9"), the call for "0" yields 1 with
    // 2 beneath it, and 3 stays behind in `groups`. Two menus that name each other as parent stay
    // behind too, because neither is in the "0" group.
    auto it = groups.find(parent);
    if (it == groups.end()) return {};
    // The group has to be moved out before the recursion: the nested calls erase further entries
    // from the same map, while the loop below holds references into `level`, which no other call
    // touches.
    std::vector<M> level = std::move(it->second);
    groups.erase(it);
    for (M& m : level) {
        std::vector<M> children = TakeSubtree(groups, id_text(m), id_text);
        if (!children.empty()) m.Children = std::move(children);
    }
    return level;
}

// The whole base-menu tree with buttons and parameters: three statements whatever the number of menus.
std::vector<SysBaseMenu> ReadBaseMenuTree(sql::Database& db) {
    // The second key, id, fixes the order of menus with equal sort: ids 7 and 3, both with sort 1,
    // come out as 3, 7.
    std::vector<SysBaseMenu> menus =
        db.Model<SysBaseMenu>().Order("sort").Order("id").Preload("MenuBtn").Preload("Parameters").Find();
    ByParent<SysBaseMenu> groups;
    // ParentId is still intact when it is used as the key, since the row is only moved inside
    // push_back. Appending in read order is what keeps siblings sorted in the finished tree.
    for (SysBaseMenu& m : menus) groups[m.ParentId].push_back(std::move(m));
    // The id text must have the same form as the stored ParentId, plain decimal: menu 12 finds its
    // children under "12" and would miss a group keyed "012".
    return TakeSubtree(groups, kTopLevel, [](const SysBaseMenu& m) { return std::to_string(m.ID); });
}

// Writes a menu's parameters and buttons under `menu_id`; an entry that carries an ID is written under that ID.
void WriteEntries(sql::Executor& ex, std::uint64_t menu_id, std::vector<SysBaseMenuParameter>& parameters,
                  std::vector<SysBaseMenuBtn>& buttons) {
    // The owner is overwritten whatever the caller put there, so an entry cannot end up under a
    // different menu than the one being written.
    for (auto& p : parameters) p.SysBaseMenuID = menu_id;
    for (auto& b : buttons) b.SysBaseMenuID = menu_id;
    // An empty list is skipped because Create throws on one, and a menu without parameters or
    // buttons is normal.
    if (!parameters.empty()) ex.Model<SysBaseMenuParameter>().Create(parameters);
    if (!buttons.empty()) ex.Model<SysBaseMenuBtn>().Create(buttons);
}

}  // namespace

// Starts from the role's link rows, reads just those menus, then attaches the role's button grants
// to them and assembles the tree last.
utils::Result<std::vector<SysMenu>> MenuService::GetMenuTree(std::uint64_t authority_id) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> std::vector<SysMenu> {
        const auto ids = db->Model<SysAuthorityMenu>()
                             .Where("sys_authority_authority_id = ?", authority_id)
                             .Pluck<std::uint64_t>("sys_base_menu_id");
        // A role without menus gets an empty tree, and the later statements are not run with an
        // empty id list.
        if (ids.empty()) return {};
        // The declared buttons travel too: the console restricts a button only where its menu declares it.
        std::vector<SysMenu> menus = db->Model<SysMenu>()
                                         .Where("id IN ?", ids)
                                         .Order("sort")
                                         .Order("id")
                                         .Preload("Parameters")
                                         .Preload("MenuBtn")
                                         .Find();
        const std::vector<SysAuthorityBtn> grants =
            db->Model<SysAuthorityBtn>().Where("authority_id = ?", authority_id).Preload("SysBaseMenuBtn").Find();
        // Menu id -> button name -> role. A grant whose button no longer exists names nothing.
        std::unordered_map<std::uint64_t, std::map<std::string, std::uint64_t>> buttons;
        // For role 888, a grant of button "add" on menu 4 becomes buttons[4]["add"] = 888. An ID
        // of 0 means the preload found no button row, so there is no name to use as a key. Two
        // grants of the same name on one menu collapse into one entry.
        for (const SysAuthorityBtn& g : grants)
            if (g.SysBaseMenuBtn.ID != 0) buttons[g.SysMenuID][g.SysBaseMenuBtn.Name] = g.AuthorityId;

        ByParent<SysMenu> groups;
        for (SysMenu& m : menus) {
            // MenuId has to be set before the menu is grouped, because TakeSubtree looks up the
            // children of a menu by this text.
            m.MenuId = std::to_string(m.ID);
            m.AuthorityId = authority_id;
            if (auto b = buttons.find(m.ID); b != buttons.end()) m.Btns = std::move(b->second);
            groups[m.ParentId].push_back(std::move(m));
        }
        // If menu 5 has ParentId "3" and the role does not hold menu 3, group "3" is never asked
        // for and menu 5 is left out along with its descendants.
        return TakeSubtree(groups, kTopLevel, [](const SysMenu& m) { return m.MenuId; });
    });
}

utils::Result<std::vector<SysBaseMenu>> MenuService::GetInfoList() { return GetBaseMenuTree(); }

utils::Result<std::vector<SysBaseMenu>> MenuService::GetBaseMenuTree() {
    auto db = env_.RequirePrimaryDB();
    return Capture([&] { return ReadBaseMenuTree(*db); });
}

utils::Result<void> MenuService::AddBaseMenu(SysBaseMenu menu) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<void> {
        // TryFirst gives an empty result instead of throwing when no row matches, so a free name
        // simply falls through to the insert.
        if (db->Model<SysBaseMenu>().Where("name = ?", menu.Name).TryFirst())
            return utils::Refusal(utils::ErrorKind::kConflict, "存在重复name，请修改name");
        // The menu and its entries are committed together, so a failing entry does not leave a
        // menu without its buttons or parameters.
        db->Transaction([&](sql::Tx& tx) {
            // The menu row comes first because its ID, known only after Create unless the caller
            // gave one, is the owner id that WriteEntries stores. OmitAssociations leaves the
            // parameters and buttons to that call.
            tx.Model<SysBaseMenu>().OmitAssociations().Create(menu);
            WriteEntries(tx, menu.ID, menu.Parameters, menu.MenuBtn);
        });
        return {};
    });
}

SysBaseMenu DashboardMenu() {
    SysBaseMenu m;
    // The ID is fixed so that a role can be linked to this menu without looking it up; ParentId
    // "0" makes it a root, so it shows in a role's tree without any other menu being granted.
    m.ID = 1;
    m.ParentId = "0";
    m.Path = "dashboard";
    m.Name = "dashboard";
    m.Component = "view/dashboard/index.vue";
    m.Sort = 1;
    m.Meta.Title = "仪表盘";
    m.Meta.Icon = "odometer";
    return m;
}

utils::Result<void> MenuService::AddMenuAuthority(std::uint64_t caller, const std::vector<SysBaseMenu>& menus,
                                                  std::uint64_t authority_id) {
    auto db = env_.RequirePrimaryDB();
    // Nothing is written until all three steps pass: the caller's rights load, the caller may
    // administer the target role, and the caller may hand out each listed menu.
    auto grant = AuthorityGrant::Load(env_, casbin_, *db, caller);
    if (!grant) return grant.error();
    if (auto ok = grant->MayAdminister(authority_id); !ok) return ok;
    std::vector<std::uint64_t> ids;
    for (const SysBaseMenu& m : menus) ids.push_back(m.ID);
    if (auto ok = grant->MayGrantMenus(*db, ids); !ok) return ok;
    // Only the role id and the menu list are filled in here; the role's other fields keep their
    // defaults.
    SysAuthority authority;
    authority.AuthorityId = authority_id;
    authority.SysBaseMenus = menus;
    return SetRoleMenus(*db, authority);
}

utils::Result<std::vector<SysMenu>> MenuService::GetMenuAuthority(std::uint64_t authority_id) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&] {
        auto ids = db->Model<SysAuthorityMenu>()
                       .Where("sys_authority_authority_id = ?", authority_id)
                       .Pluck<std::uint64_t>("sys_base_menu_id");
        // Declared before the early return so that both returns have the same type, which the
        // lambda's deduced return type requires.
        std::vector<SysMenu> menus;
        if (ids.empty()) return menus;
        menus = db->Model<SysMenu>().Where("id IN ?", ids).Order("sort").OmitAssociations().Find();
        for (auto& m : menus) {
            m.MenuId = std::to_string(m.ID);
            m.AuthorityId = authority_id;
        }
        return menus;
    });
}

utils::Result<void> BaseMenuService::DeleteBaseMenu(std::uint64_t id) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<void> {
        // The parent column holds text, so the id is compared in decimal form: children of menu 12
        // have parent_id "12".
        if (db->Model<SysBaseMenu>().Where("parent_id = ?", std::to_string(id)).TryFirst())
            return utils::Refusal(utils::ErrorKind::kRefused, "此菜单存在子菜单不可删除");
        // One transaction: a step that fails leaves the menu, its entries, links and grants as they were.
        return db->Transaction([&](sql::Tx& tx) -> utils::Result<void> {
            SysBaseMenu menu;
            // A missing menu is remembered instead of ending the transaction at once. The default
            // `menu` then has no roles, so control reaches the check below, which undoes the
            // deletes and returns this error.
            std::optional<utils::Error> load_error;
            try {
                // The roles are loaded before the menu is deleted, because the role links are
                // removed at the end from this loaded list.
                menu = tx.Model<SysBaseMenu>().Preload("SysAuthoritys").Where("id = ?", id).First();
                tx.Model<SysBaseMenu>().Delete(menu);
            } catch (const sql::NotFound& e) {
                load_error = utils::NotFound(e.what());
            }
            tx.Model<SysBaseMenuParameter>().Where("sys_base_menu_id = ?", id).Delete();
            tx.Model<SysBaseMenuBtn>().Where("sys_base_menu_id = ?", id).Delete();
            tx.Model<SysAuthorityBtn>().Where("sys_menu_id = ?", id).Delete();
            // No roles means there are no links to remove. The transaction ends here, either with
            // success or, for a menu that was not found, with a rollback of the three deletes
            // above.
            if (menu.SysAuthoritys.empty()) {
                if (!load_error) return {};
                tx.Rollback();
                return std::move(*load_error);
            }
            tx.Model<SysBaseMenu>().Association<SysAuthority>("SysAuthoritys", menu).Delete(menu.SysAuthoritys);
            return {};
        });
    });
}

utils::Result<void> BaseMenuService::UpdateBaseMenu(SysBaseMenu menu) {
    auto db = env_.RequirePrimaryDB();
    auto done = Capture([&]() -> utils::Result<void> {
        // Every column is written, false, zero and empty values included: the request is the whole menu.
        const sql::Assignments columns = {
            {"keep_alive", menu.Meta.KeepAlive},
            {"close_tab", menu.Meta.CloseTab},
            {"default_menu", menu.Meta.DefaultMenu},
            {"parent_id", menu.ParentId},
            {"path", menu.Path},
            {"name", menu.Name},
            {"hidden", menu.Hidden},
            {"component", menu.Component},
            {"title", menu.Meta.Title},
            {"active_name", menu.Meta.ActiveName},
            {"icon", menu.Meta.Icon},
            {"sort", menu.Sort},
        };
        return db->Transaction([&](sql::Tx& tx) -> utils::Result<void> {
            // First throws NotFound for an unknown id, so such a request ends before anything is
            // deleted or written.
            const SysBaseMenu stored = tx.Model<SysBaseMenu>().Where("id = ?", menu.ID).First();
            // The look-up runs only on a rename and leaves out the menu itself. Renaming menu 7
            // from "a" to "b" is refused while menu 9 is called "b"; saving menu 7 again as "a"
            // skips the query.
            if (stored.Name != menu.Name &&
                tx.Model<SysBaseMenu>().Where("id <> ? AND name = ?", menu.ID, menu.Name).TryFirst()) {
                tx.Rollback();
                return utils::Refusal(utils::ErrorKind::kConflict, "存在相同name修改失败");
            }
            // Unscoped removes the rows for good instead of marking them deleted; a marked row
            // would still occupy its primary key, and an entry sent back with its old ID could not
            // be inserted. The deletes must precede WriteEntries, since the new rows carry the
            // same menu id and would be deleted with the old ones.
            tx.Model<SysBaseMenuParameter>().Unscoped().Where("sys_base_menu_id = ?", menu.ID).Delete();
            tx.Model<SysBaseMenuBtn>().Unscoped().Where("sys_base_menu_id = ?", menu.ID).Delete();
            WriteEntries(tx, menu.ID, menu.Parameters, menu.MenuBtn);
            tx.Model<SysBaseMenu>().Where("id = ?", menu.ID).Updates(columns);
            return {};
        });
    });
    // Refusals are logged as well as failures; the error's text is preferred, and its message is
    // used when the text is empty.
    if (!done) env_.Log().Debug(done.error().text.empty() ? done.error().message : done.error().text);
    return done;
}

utils::Result<SysBaseMenu> BaseMenuService::GetBaseMenuById(std::uint64_t id) {
    auto db = env_.RequirePrimaryDB();
    return Capture(
        [&] { return db->Model<SysBaseMenu>().Preload("MenuBtn").Preload("Parameters").Where("id = ?", id).First(); });
}

}  // namespace service::system
