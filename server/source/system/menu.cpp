/*
 * Creates the three menu tables and seeds 31 menus: the shared dashboard row, then the rows of
 * kMenus. A row's place in the list is also its id on a fresh table, and much hangs on that:
 * children name their parents by it, the position constants patch rows by it, and
 * InitMenuAuthority selects ranges by it. A row added at the end leaves these numbers alone, while
 * one put in the middle shifts the rows after it and means renumbering here and in that step. The
 * finished list goes into the context.
 */
#include "source/system/menu.h"

#include <vector>

#include "config/server.h"
#include "global/global.h"
#include "model/system/sys_base_menu.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"
#include "service/system/sys_menu.h"
#include "source/seed_support.h"

namespace source::system {

namespace {

using model::system::SysBaseMenu;
using model::system::SysBaseMenuBtn;
using model::system::SysBaseMenuParameter;

// Parents are ids written as text: "3" is superAdmin, "9" example, "14" systemTools and "27"
// plugin. In kMenus a parent stands before its children.
struct MenuRow {
    const char* parent_id;  // the position (and so the id) of the parent row, "0" at the top
    const char* path;       // empty: an external link, filled from the settings
    const char* name;
    bool hidden;
    const char* component;
    std::int64_t sort;
    bool keep_alive;
    const char* title;
    const char* icon;
};

// Rows 2 onwards in insertion order: parents are named by the ids the rows get on a fresh table. Row 1 is the
// dashboard, service::system::DashboardMenu(), the same row a new role is given.
constexpr MenuRow kMenus[] = {
    {"0", "about", "about", false, "view/about/index.vue", 9, false, "关于我们", "info-filled"},
    {"0", "admin", "superAdmin", false, "view/superAdmin/index.vue", 3, false, "超级管理员", "user"},
    {"3", "authority", "authority", false, "view/superAdmin/authority/authority.vue", 1, false, "角色管理", "avatar"},
    {"3", "menu", "menu", false, "view/superAdmin/menu/menu.vue", 2, true, "菜单管理", "tickets"},
    {"3", "api", "api", false, "view/superAdmin/api/api.vue", 3, true, "api管理", "platform"},
    {"3", "user", "user", false, "view/superAdmin/user/user.vue", 4, false, "用户管理", "coordinate"},
    {"0", "person", "person", true, "view/person/person.vue", 4, false, "个人信息", "message"},
    {"0", "example", "example", false, "view/example/index.vue", 7, false, "示例文件", "management"},
    {"9", "excel", "excel", false, "view/example/excel/excel.vue", 4, false, "excel导入导出", "takeaway-box"},
    {"9", "upload", "upload", false, "view/example/upload/upload.vue", 5, false, "媒体库（上传下载）", "upload"},
    {"9", "breakpoint", "breakpoint", false, "view/example/breakpoint/breakpoint.vue", 6, false, "断点续传",
     "upload-filled"},
    {"9", "customer", "customer", false, "view/example/customer/customer.vue", 7, false, "客户列表（资源示例）",
     "avatar"},
    {"0", "systemTools", "systemTools", false, "view/systemTools/index.vue", 5, false, "系统工具", "tools"},
    {"14", "autoCode", "autoCode", false, "view/systemTools/autoCode/index.vue", 1, true, "代码生成器", "cpu"},
    {"14", "formCreate", "formCreate", false, "view/systemTools/formCreate/index.vue", 2, true, "表单生成器",
     "magic-stick"},
    {"14", "system", "system", false, "view/systemTools/system/system.vue", 3, false, "系统配置", "operation"},
    {"3", "dictionary", "dictionary", false, "view/superAdmin/dictionary/sysDictionary.vue", 5, false, "字典管理",
     "notebook"},
    {"3", "dictionaryDetail/:id", "dictionaryDetail", true, "view/superAdmin/dictionary/sysDictionaryDetail.vue", 1,
     false, "字典详情-${id}", "list"},
    {"3", "operation", "operation", false, "view/superAdmin/operation/sysOperationRecord.vue", 6, false, "操作历史",
     "pie-chart"},
    {"9", "simpleUploader", "simpleUploader", false, "view/example/simpleUploader/simpleUploader", 6, false,
     "断点续传（插件版）", "upload"},
    {"0", "", "", false, "/", 0, false, "官方网站", "home-filled"},
    {"0", "state", "state", false, "view/system/state.vue", 8, false, "服务器状态", "cloudy"},
    {"14", "autoCodeAdmin", "autoCodeAdmin", false, "view/systemTools/autoCodeAdmin/index.vue", 1, false,
     "自动化代码管理", "magic-stick"},
    {"14", "autoCodeEdit/:id", "autoCodeEdit", true, "view/systemTools/autoCode/index.vue", 0, false,
     "自动化代码-${id}", "magic-stick"},
    {"14", "autoPkg", "autoPkg", false, "view/systemTools/autoPkg/autoPkg.vue", 0, false, "自动化package", "folder"},
    {"0", "plugin", "plugin", false, "view/routerHolder.vue", 6, false, "插件系统", "cherry"},
    {"27", "", "", false, "", 0, false, "插件市场", "shop"},
    {"27", "installPlugin", "installPlugin", false, "view/systemTools/installPlugin/index.vue", 1, false, "插件安装",
     "box"},
    {"27", "autoPlug", "autoPlug", false, "view/systemTools/autoPlug/autoPlug.vue", 2, false, "插件模板", "folder"},
    {"27", "plugin-email", "plugin-email", false, "plugin/email/view/index.vue", 3, false, "邮件插件", "message"},
};

// Positions in the inserted rows (the dashboard first).
constexpr std::size_t kSiteLink = 21;          // row 22: the project's web site
// An index into the full list, so one less than the row number. In kMenus the same row is at 26,
// since the dashboard is not part of that table.
constexpr std::size_t kMarketLink = 27;        // row 28: the plug-in market
constexpr std::size_t kDictionaryDetail = 18;  // row 19: highlights "dictionary" while open

}  // namespace

InitContext InitMenu::MigrateTable(InitContext ctx) {
    auto db = RequireDb(ctx);
    sql::AutoMigrate<SysBaseMenu, SysBaseMenuParameter, SysBaseMenuBtn>(*db);
    return ctx;
}

// All three tables have to exist; a null handle or one missing table gives false.
bool InitMenu::TableCreated(const InitContext& ctx) {
    auto db = service::system::InitDb(ctx);
    return db && sql::HasTable<SysBaseMenu>(*db) && sql::HasTable<SysBaseMenuParameter>(*db) &&
           sql::HasTable<SysBaseMenuBtn>(*db);
}

InitContext InitMenu::InitializeData(InitContext ctx) {
    auto db = RequireDb(ctx);
    // May be null, which the two address lines further down allow for.
    auto settings = global::Config();
    std::vector<SysBaseMenu> menus;
    SysBaseMenu dashboard = service::system::DashboardMenu();
    dashboard.ID = 0;  // each row takes the next id of the fresh table, as the others do
    menus.push_back(std::move(dashboard));
    for (const MenuRow& r : kMenus) {
        SysBaseMenu m;
        // Also 0 for child rows such as authority: here the nesting is carried by ParentId.
        m.MenuLevel = 0;
        m.ParentId = r.parent_id;
        m.Path = r.path;
        m.Name = r.name;
        m.Hidden = r.hidden;
        m.Component = r.component;
        m.Sort = r.sort;
        m.Meta.KeepAlive = r.keep_alive;
        m.Meta.Title = r.title;
        m.Meta.Icon = r.icon;
        menus.push_back(std::move(m));
    }
    // Patching by index has to wait until the loop has filled menus; before it, the list holds
    // only the dashboard and these indexes would be out of range.
    menus[kDictionaryDetail].Meta.ActiveName = "dictionary";
    // Without settings both addresses are empty, and the two link rows then keep an empty path and
    // name.
    const std::string site = settings ? settings->system.site_url : std::string();
    const std::string market = settings ? settings->system.plugin_market_url : std::string();
    menus[kSiteLink].Path = menus[kSiteLink].Name = site;
    // Assigns from right to left, so Path, Name and Component all get the address. The site row
    // above keeps its own component, "/".
    menus[kMarketLink].Path = menus[kMarketLink].Name = menus[kMarketLink].Component = market;
    try {
        // Inserting in list order gives the ids that the parent fields count on: on a fresh table
        // the row at index 2, superAdmin, gets id 3, which authority and menu name as their
        // parent.
        db->Model<SysBaseMenu>().Create(menus);
    } catch (const std::exception& e) {
        throw Wrap(InitializerName() + " " + service::system::InitText(ctx, "general.tabelDataInitFail"), e);
    }
    // Moved out only after the patches and the insert, so InitMenuAuthority gets the finished rows
    // in the same order.
    ctx[InitializerName()] = std::move(menus);
    return ctx;
}

// The marker is row 26, the only entry of kMenus with the path autoPkg; what counts is that the
// lookup returns, not what the row holds.
bool InitMenu::DataInserted(const InitContext& ctx) {
    return MarkerPresent(ctx, OnLookupError::CountsAsInserted, [](sql::Database& db) {
        db.Model<SysBaseMenu>().Where("path = ?", "autoPkg").First();
        return true;
    });
}

}  // namespace source::system
