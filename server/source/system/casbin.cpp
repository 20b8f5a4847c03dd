/*
 * Builds the access rules of roles 888, 8881 and 9528 and inserts them together. The rules for 888
 * are derived from the API registry's seed, so a route added there reaches 888 by itself, while
 * the other two roles share a fixed list that has to be edited by hand. The policy adapter makes
 * the table, and one shared constant for its name keeps creation, existence check and insert on
 * the same table.
 */
#include "source/system/casbin.h"

#include <utility>
#include <vector>

#include "platform/policy/sql_adapter.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"
#include "service/system/casbin_service.h"
#include "source/seed_support.h"
#include "source/system/api.h"

namespace source::system {

namespace {

using service::system::CasbinService;
using Route = std::pair<std::string, std::string>;  // method, path

// Role 888 holds every seeded API but these two ...
bool LeftOutFor888(const Route& r) {
    // Method and path must both match: POST findFile is dropped here, while GET findFile is a
    // different pair and is added through kExtraFor888.
    return r == Route{"POST", "/email/emailSend"} || r == Route{"POST", "/fileUploadAndDownload/findFile"};
}
// ... and these two that the registry does not list.
const std::vector<Route> kExtraFor888 = {
    {"GET", "/fileUploadAndDownload/findFile"},
    {"PUT", "/sysOperationRecord/updateSysOperationRecord"},
};

// Role 8881's rules; role 9528 holds the same and may also generate code.
const std::vector<Route> kSubRole = {
    {"POST", "/base/login"},
    {"POST", "/user/admin_register"},
    {"POST", "/api/createApi"},
    {"POST", "/api/getApiList"},
    {"POST", "/api/getApiById"},
    {"POST", "/api/deleteApi"},
    {"POST", "/api/updateApi"},
    {"POST", "/api/getAllApis"},
    {"POST", "/authority/createAuthority"},
    {"POST", "/authority/deleteAuthority"},
    {"POST", "/authority/getAuthorityList"},
    {"POST", "/authority/setDataAuthority"},
    {"POST", "/menu/getMenu"},
    {"POST", "/menu/getMenuList"},
    {"POST", "/menu/addBaseMenu"},
    {"POST", "/menu/getBaseMenuTree"},
    {"POST", "/menu/addMenuAuthority"},
    {"POST", "/menu/getMenuAuthority"},
    {"POST", "/menu/deleteBaseMenu"},
    {"POST", "/menu/updateBaseMenu"},
    {"POST", "/menu/getBaseMenuById"},
    {"POST", "/user/changePassword"},
    {"POST", "/user/getUserList"},
    {"POST", "/user/setUserAuthority"},
    {"POST", "/fileUploadAndDownload/upload"},
    {"POST", "/fileUploadAndDownload/getFileList"},
    {"POST", "/fileUploadAndDownload/deleteFile"},
    {"POST", "/fileUploadAndDownload/editFileName"},
    {"POST", "/casbin/updateCasbin"},
    {"POST", "/casbin/getPolicyPathByAuthorityId"},
    {"POST", "/jwt/jsonInBlacklist"},
    {"POST", "/system/getSystemConfig"},
    {"POST", "/system/setSystemConfig"},
    {"POST", "/customer/customer"},
    {"PUT", "/customer/customer"},
    {"DELETE", "/customer/customer"},
    {"GET", "/customer/customer"},
    {"GET", "/customer/customerList"},
    {"GET", "/user/getUserInfo"},
};

// Swaps the order of the pair: a route holds method then path, a row holds the path in V1 and the
// method in V2. Role 8881 with GET and /user/getUserInfo becomes p, 8881, /user/getUserInfo, GET,
// and V3 to V7 stay empty.
CasbinRule Rule(const char* role, const Route& r) {
    CasbinRule rule;
    rule.Ptype = "p";
    rule.V0 = role;
    rule.V1 = r.second;
    rule.V2 = r.first;
    return rule;
}

// Gives 888 the filtered registry plus two extras, 8881 the 39 shared routes, and 9528 the same 39
// and one more, 40 in all.
std::vector<CasbinRule> SeedRules() {
    std::vector<CasbinRule> rules;
    for (const Route& r : SeedApiRoutes())
        if (!LeftOutFor888(r)) rules.push_back(Rule("888", r));
    for (const Route& r : kExtraFor888) rules.push_back(Rule("888", r));
    for (const Route& r : kSubRole) rules.push_back(Rule("8881", r));
    for (const Route& r : kSubRole) rules.push_back(Rule("9528", r));
    rules.push_back(Rule("9528", {"POST", "/autoCode/createTemp"}));
    return rules;
}

}  // namespace

// Maps the struct onto the adapter's table. The column names must agree with those EnsureTable
// lays out, because MigrateTable does not create the table from this schema.
void CasbinRule::Describe(record::Schema<CasbinRule>& s) {
    s.Name("CasbinRule");
    s.Table(CasbinService::kRuleTable);
    s.Field("ID", &CasbinRule::ID).AutoIncrement();
    s.Field("Ptype", &CasbinRule::Ptype).Column("ptype");
    s.Field("V0", &CasbinRule::V0).Column("v0");
    s.Field("V1", &CasbinRule::V1).Column("v1");
    s.Field("V2", &CasbinRule::V2).Column("v2");
    s.Field("V3", &CasbinRule::V3).Column("v3");
    s.Field("V4", &CasbinRule::V4).Column("v4");
    s.Field("V5", &CasbinRule::V5).Column("v5");
    s.Field("V6", &CasbinRule::V6).Column("v6");
    s.Field("V7", &CasbinRule::V7).Column("v7");
}

InitContext InitCasbin::MigrateTable(InitContext ctx) {
    auto db = RequireDb(ctx);
    policy::SqlAdapter::EnsureTable(*db, CasbinService::kRuleTable);
    return ctx;
}

// Asks by table name, as MigrateTable does; a null handle gives false.
bool InitCasbin::TableCreated(const InitContext& ctx) {
    auto db = service::system::InitDb(ctx);
    return db && sql::HasTable(*db, CasbinService::kRuleTable);
}

InitContext InitCasbin::InitializeData(InitContext ctx) {
    auto db = RequireDb(ctx);
    std::vector<CasbinRule> rules = SeedRules();
    try {
        db->Model<CasbinRule>().Create(rules);
    } catch (const std::exception& e) {
        throw Wrap(std::string("Casbin 表 (") + InitializerName() + ") 数据初始化失败!", e);
    }
    // Must follow the insert, since the move empties rules.
    ctx[InitializerName()] = std::move(rules);
    return ctx;
}

// Looks for the last entry of kSubRole as stored for 9528, with the path in v1 and the method in
// v2. If that entry is removed or changed, this query has to change with it, or a seeded table no
// longer holds the marker.
bool InitCasbin::DataInserted(const InitContext& ctx) {
    return MarkerPresent(ctx, OnLookupError::CountsAsInserted, [](sql::Database& db) {
        db.Model<CasbinRule>()
            .Where("ptype = ? AND v0 = ? AND v1 = ? AND v2 = ?", "p", "9528", "/user/getUserInfo", "GET")
            .First();
        return true;
    });
}

}  // namespace source::system
