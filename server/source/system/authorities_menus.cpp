/*
 * Links the seeded roles to the menus they show. InitializeData takes both lists from the context,
 * where the role and menu steps left them, finds three roles by id and picks menus by position in
 * the seeded list. Reordering that list therefore changes what the roles see, even if nothing is
 * edited here.
 */
#include "source/system/authorities_menus.h"

#include <vector>

#include "model/system/sys_authority.h"
#include "model/system/sys_base_menu.h"
#include "platform/sql/query.h"
#include "source/seed_support.h"

namespace source::system {

namespace {

using model::system::SysAuthority;
using model::system::SysBaseMenu;

// Menus [from, to] by their 1-based position in the seeded list.
std::vector<SysBaseMenu> Rows(const std::vector<SysBaseMenu>& menus, std::size_t from, std::size_t to) {
    // Both bounds are inclusive and from must be at least 1, since i - 1 is the index. A bound
    // past the end is cut short: rows 22 to 31 of a list of 25 give the last four.
    std::vector<SysBaseMenu> out;
    for (std::size_t i = from; i <= to && i <= menus.size(); ++i) out.push_back(menus[i - 1]);
    return out;
}

// The pointer leads into roles, so that vector must stay alive and unchanged while it is used;
// null means that no role has the id.
const SysAuthority* Find(const std::vector<SysAuthority>& roles, std::uint64_t id) {
    for (const auto& r : roles)
        if (r.AuthorityId == id) return &r;
    return nullptr;
}

}  // namespace

// The link table comes with the role and menu records.
InitContext InitMenuAuthority::MigrateTable(InitContext ctx) { return ctx; }

bool InitMenuAuthority::TableCreated(const InitContext&) { return false; }

InitContext InitMenuAuthority::InitializeData(InitContext ctx) {
    auto db = RequireDb(ctx);
    auto roles = ContextValue<std::vector<SysAuthority>>(ctx, "sys_authorities");
    if (!roles) throw MissingDependency("创建 [菜单-权限] 关联失败, 未找到权限表初始化数据");
    auto menus = ContextValue<std::vector<SysBaseMenu>>(ctx, "sys_base_menus");
    if (!menus) throw InitError("创建 [菜单-权限] 关联失败, 未找到菜单表初始化数据");
    const SysAuthority* normal = Find(*roles, 888);
    const SysAuthority* test = Find(*roles, 9528);
    const SysAuthority* sub = Find(*roles, 8881);
    if (!normal || !test || !sub) throw MissingDependency("创建 [菜单-权限] 关联失败, 未找到权限表初始化数据");

    auto q = db->Model<SysAuthority>();
    // 888: every menu but row 21 (the plug-in uploader).
    q.Association<SysBaseMenu>("SysBaseMenus", *normal).Replace(Rows(*menus, 1, 20));
    // Append must follow Replace: Replace sets the whole list to rows 1-20, and run second it
    // would drop rows 22-31.
    q.Association<SysBaseMenu>("SysBaseMenus", *normal).Append(Rows(*menus, 22, 31));
    // 9528: dashboard, about and person.
    std::vector<SysBaseMenu> basic = Rows(*menus, 1, 2);
    auto person = Rows(*menus, 8, 8);
    basic.insert(basic.end(), person.begin(), person.end());
    q.Association<SysBaseMenu>("SysBaseMenus", *test).Replace(basic);
    // 8881: rows 1-12, then the system tools (14-17).
    q.Association<SysBaseMenu>("SysBaseMenus", *sub).Replace(Rows(*menus, 1, 12));
    // The gap between the two ranges is row 13, the customer example.
    q.Association<SysBaseMenu>("SysBaseMenus", *sub).Append(Rows(*menus, 14, 17));
    return ctx;
}

// Tests role 9528 alone: it must have at least one menu, and a failed lookup counts as not seeded.
bool InitMenuAuthority::DataInserted(const InitContext& ctx) {
    return MarkerPresent(ctx, OnLookupError::CountsAsMissing, [](sql::Database& db) {
        auto role = db.Model<SysAuthority>().Where("authority_id = ?", 9528).Preload("SysBaseMenus").First();
        return !role.SysBaseMenus.empty();
    });
}

}  // namespace source::system
