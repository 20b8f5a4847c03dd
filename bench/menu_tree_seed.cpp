// Seeds a primary database for the menu-tree load test (bench/http/menu_tree.sh) and prints a token for the real
// server binary to accept:
//   bench_menu_tree_seed <mysql|pgsql> <dsn> <signing key>
// The database gets the console's menu and role tables, 31 menus in a three-level tree (4 roots, 9 second-level,
// 18 third-level) with a few parameters, 6 buttons on 3 menus, role 888 granted every menu and 4 of the buttons,
// and the rules that let role 888 call POST /menu/getMenu and the in-memory POST
// /casbin/getPolicyPathByAuthorityId (the comparison route). Prints "token <text>" (role 888).
#include <cstdio>
#include <string>
#include <vector>

#include "global/global.h"
#include "model/system/sys_authority.h"
#include "model/system/sys_authority_btn.h"
#include "model/system/sys_base_menu.h"
#include "model/system/sys_user.h"
#include "platform/sql/database.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"
#include "service/system/casbin_service.h"
#include "utils/jwt.h"

namespace {

using namespace model::system;

// A parent of 0 marks a root. The parent key is stored as text and the name doubles as the path:
// Menu("menu11", 1, 3) gives ParentId "1" and Component "view/menu11/index.vue".
SysBaseMenu Menu(const std::string& name, std::uint64_t parent, std::int64_t sort) {
    SysBaseMenu m;
    m.ParentId = std::to_string(parent);
    m.Path = name;
    m.Name = name;
    m.Component = "view/" + name + "/index.vue";
    m.Sort = sort;
    m.Meta.Title = "Menu " + name;
    m.Meta.Icon = "setting";
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <mysql|pgsql> <dsn> <signing key>\n", argv[0]);
        return 2;
    }
    // Any value other than "mysql" selects Postgres, a misspelt one included.
    const bool mysql = std::string(argv[1]) == "mysql";
    // Has to be the key the server is configured with, or it will refuse the printed token.
    const std::string signing_key = argv[3];
    global::UpdateConfig([&](config::Server& s) {
        s.jwt.signing_key = signing_key;
        s.jwt.expires_time = "7d";
        s.jwt.buffer_time = "1d";
        s.jwt.issuer = "bench";
    });
    sql::Options options;
    // The ENGINE clause is MySQL syntax, so Postgres gets no table options.
    if (mysql) options.table_options = "ENGINE=InnoDB";
    auto db = sql::Database::Open(mysql ? sql::Dialect::MySQL : sql::Dialect::Postgres, argv[2], options);
    global::SetPrimaryDB(db);
    sql::AutoMigrate<SysBaseMenu, SysBaseMenuParameter, SysBaseMenuBtn, SysAuthority, SysAuthorityBtn, SysUser>(*db);

    // Holds copies taken after each Create, when the generated keys are filled in; the role and
    // the button grants below depend on those keys.
    std::vector<SysBaseMenu> all;
    for (int r = 1; r <= 4; ++r) {
        SysBaseMenu root = Menu("root" + std::to_string(r), 0, r);
        db->Model<SysBaseMenu>().Create(root);
        all.push_back(root);
        // The fourth root is stored and then the loop ends, so three roots have children: 4 + 3 *
        // 3 + 9 * 2 = 31 menus.
        if (r == 4) break;  // a leaf at the top
        for (int c = 1; c <= 3; ++c) {
            // Sort runs 3, 2, 1 as c runs 1, 2, 3, so the sort order of siblings is the reverse of
            // their insertion order.
            SysBaseMenu child = Menu("menu" + std::to_string(r) + std::to_string(c), root.ID, 4 - c);
            // One parameter on the first child of each of three roots, three in all. It is
            // attached before Create so that it is stored with its menu.
            if (c == 1) {
                SysBaseMenuParameter p;
                p.Type = "query";
                p.Key = "tab";
                p.Value = "overview";
                child.Parameters.push_back(p);
            }
            db->Model<SysBaseMenu>().Create(child);
            all.push_back(child);
            for (int g = 1; g <= 2; ++g) {
                SysBaseMenu leaf =
                    Menu("page" + std::to_string(r) + std::to_string(c) + std::to_string(g), child.ID, g);
                // Matches page121, page221 and page321, each with two buttons, which makes the
                // six.
                if (g == 1 && c == 2) {
                    for (const char* name : {"add", "delete"}) {
                        SysBaseMenuBtn b;
                        b.Name = name;
                        leaf.MenuBtn.push_back(b);
                    }
                }
                db->Model<SysBaseMenu>().Create(leaf);
                all.push_back(leaf);
            }
        }
    }

    SysAuthority role;
    role.AuthorityId = 888;
    role.AuthorityName = "admin";
    role.DefaultRouter = "root1";
    // The menus must already be stored, since the role is linked to them by their keys.
    role.SysBaseMenus = all;
    db->Model<SysAuthority>().Create(role);
    int buttons = 0, granted = 0;
    for (const SysBaseMenu& m : all) {
        for (const SysBaseMenuBtn& b : m.MenuBtn) {
            ++buttons;
            // Skips rather than breaks, so the count of buttons still reaches 6. The grants go to
            // both buttons of page121 and page221, and page321 gets none.
            if (granted == 4) continue;
            SysAuthorityBtn g;
            g.AuthorityId = 888;
            g.SysMenuID = m.ID;
            g.SysBaseMenuBtnID = b.ID;
            db->Model<SysAuthorityBtn>().Create(g);
            ++granted;
        }
    }

    // Built after SetPrimaryDB, as the rules are written to that database.
    service::system::CasbinService casbin(global::Facilities());
    if (auto ok = casbin.UpdateCasbin(888, {{"/menu/getMenu", "POST"}, {"/casbin/getPolicyPathByAuthorityId", "POST"}});
        !ok) {
        std::fprintf(stderr, "cannot store the rules: %s\n", ok.error().message.c_str());
        return 1;
    }

    const utils::JWT jwt(global::Config()->jwt, global::TokenRenewalGroup());
    // The claims are written by hand: no user row is seeded, and 888 must match the role and the
    // rules above.
    utils::BaseClaims who{"5f0c7d4e-8a8a-4b8f-9a55-0a1b2c3d4e5f", 1, "admin", "Admin", 888};
    auto token = jwt.CreateToken(jwt.CreateClaims(who));
    if (!token) return 1;
    // Progress goes to standard error, so standard output carries just the token line for a script
    // to read.
    std::fprintf(stderr, "seeded %zu menus, %d buttons, %d granted\n", all.size(), buttons, granted);
    std::printf("token %s\n", token->c_str());
    db->Close();
    return 0;
}
