// Every failure answer of the tenant database administration endpoints, one row each: binding, the tenant database
// (malformed, unreachable, catalog refused), the cluster's refusals, the tenant record lookups, the provisioning
// connection, the record deletion and the probe's role creation. Real MariaDB (tools database) and PostgreSQL
// (cluster); the probe's row uses a PostgreSQL server of its own because it depends on roles shared by the server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "api/v1/system/sys_tenant_db.h"
#include "integration/tenant_admin/admin_fixture.h"

namespace {

using admintest::AdminEnv;
using admintest::Answer;
using nlohmann::json;
using testing::EndsWith;
using testing::HasSubstr;

std::string ClosedPortDsn() {
    return "postgres://someone:pw@127.0.0.1:" + std::to_string(testsupport::FreePort()) + "/x?sslmode=disable";
}
constexpr const char* kMalformedDsn = "host=127.0.0.1 port";

struct FailCase {
    const char* name;
    const char* path;
    std::function<std::string(AdminEnv&)> body;
    int code;
    json data;
    std::string msg;                                 // the exact message, unless `msg_has` is set
    std::string msg_has;                             // a part of the message (the server's own text)
    std::function<void(AdminEnv&)> after = nullptr;  // what must (not) have changed
};

std::string Dump(const json& j) { return j.dump(); }

json Schema(AdminEnv& env, const std::string& dsn, json extra = json::object()) {
    json j = {{"uid", 1}, {"dsn", dsn}};
    j.update(extra);
    return j;
}

// An account with a limit-role row for 2000 connections and its role assignment; the account's login exists on
// the cluster unless told otherwise.
model::customer::VarnokUser LimitedAccount(AdminEnv& env, bool login_on_cluster = true) {
    const std::string login = env.tag + "_alice";
    if (login_on_cluster) env.cluster.CreateLogin(login, "pw");
    auto user = env.AddAccount("alice", 0, login, env.tenant_db);
    auto vip1 = env.AddLimitRole(1000);
    env.AddLimitRole(2000);
    env.AddAssignment(user.ID, static_cast<std::int64_t>(vip1.ID));
    return user;
}

void ProvisioningUnreachable(AdminEnv& env) {
    env.cfg.mgr_server.mgr_port = std::to_string(testsupport::FreePort());
    env.Apply();
}

const FailCase kCases[] = {
    // ---- binding ------------------------------------------------------------------------------------------------
    {"SchemaListBadJson", "/base/user-schema-list", [](AdminEnv&) { return "{"; }, 7, json::object(), "",
     "not valid JSON"},
    {"SchemaListWrongType", "/base/user-schema-list", [](AdminEnv&) { return R"({"uid":"seven"})"; }, 7, json::object(),
     "", "uid"},
    {"SchemaRoleBadJson", "/base/user-schema-role", [](AdminEnv&) { return "{"; }, 7, json::object(), "",
     "not valid JSON"},
    {"SchemaRoleNamesNotAList", "/base/user-schema-role", [](AdminEnv&) { return R"({"user_name":{"a":1}})"; }, 7,
     json::object(), "", "user_name"},
    {"SchemaCreateEmptyBody", "/base/user-schema-create", [](AdminEnv&) { return ""; }, 7, json::object(), "EOF", ""},
    {"SchemaDeleteBadJson", "/base/user-schema-delete", [](AdminEnv&) { return "[1,"; }, 7, json::object(), "",
     "not valid JSON"},
    {"UserUpdateWrongType", "/base/user-update", [](AdminEnv&) { return R"({"ID":"one"})"; }, 7, json::object(), "",
     "ID"},
    {"UserDeleteBadJson", "/base/user-delete", [](AdminEnv&) { return "{\"ID\":"; }, 7, json::object(), "",
     "not valid JSON"},

    // ---- the tenant database cannot be opened (malformed connection string) ------------------------------------
    {"SchemaListMalformedDsn", "/base/user-schema-list", [](AdminEnv& e) { return Dump(Schema(e, kMalformedDsn)); },
     501, "检测是否存在失败", "", "missing \"=\""},
    {"SchemaRoleMalformedDsn", "/base/user-schema-role",
     [](AdminEnv& e) {
         return Dump(Schema(e, kMalformedDsn, {{"nspname", "public"}}));
     },
     501, "检测是否存在失败", "", "missing \"=\""},
    {"SchemaCreateMalformedDsn", "/base/user-schema-create",
     [](AdminEnv& e) {
         return Dump(Schema(e, kMalformedDsn, {{"schema", "s"}}));
     },
     501, "检测是否存在失败", "", "missing \"=\""},
    {"SchemaDeleteMalformedDsn", "/base/user-schema-delete",
     [](AdminEnv& e) {
         return Dump(Schema(e, kMalformedDsn, {{"nspname", "s"}}));
     },
     501, "检测是否存在失败", "", "missing \"=\""},

    // ---- the tenant database does not answer ---------------------------------------------------------------------
    {"SchemaListUnreachable", "/base/user-schema-list", [](AdminEnv& e) { return Dump(Schema(e, ClosedPortDsn())); },
     501, "链接失败", "", ""},
    {"SchemaRoleUnreachable", "/base/user-schema-role",
     [](AdminEnv& e) {
         return Dump(Schema(e, ClosedPortDsn(), {{"nspname", "public"}}));
     },
     501, "链接失败", "", ""},
    {"SchemaCreateUnreachable", "/base/user-schema-create",
     [](AdminEnv& e) {
         return Dump(Schema(e, ClosedPortDsn(), {{"schema", "s"}}));
     },
     501, "链接失败", "", ""},
    {"SchemaDeleteUnreachable", "/base/user-schema-delete",
     [](AdminEnv& e) {
         return Dump(Schema(e, ClosedPortDsn(), {{"nspname", "s"}}));
     },
     501, "链接失败", "", ""},
    {"SchemaListWrongPassword", "/base/user-schema-list",
     [](AdminEnv& e) {
         return Dump(Schema(e, clustertest::Cluster::DsnFor(e.tenant_db, testsupport::RequireEnv("PG_USER"), "nope")));
     },
     501, "链接失败", "", ""},

    // ---- schema list: the catalog query is refused -----------------------------------------------------------
    {"SchemaListCatalogRefused", "/base/user-schema-list",
     [](AdminEnv& e) {
         e.cluster.ExecIn(e.tenant_db, "REVOKE SELECT ON pg_catalog.pg_namespace FROM PUBLIC");
         const std::string login = e.cluster.CreateLogin(e.tag + "_reader", "reader-pw");
         e.cluster.Exec("GRANT CONNECT ON DATABASE " + clustertest::Cluster::Id(e.tenant_db) + " TO " +
                        clustertest::Cluster::Id(login));
         return Dump(Schema(e, clustertest::Cluster::DsnFor(e.tenant_db, login, "reader-pw")));
     },
     501, "查询失败", "", "permission denied",
     [](AdminEnv& e) { EXPECT_EQ(e.tools_db->Raw("SELECT count(*) FROM varnok_user_schema").i64(0, 0), 0); }},

    // ---- schema rights -----------------------------------------------------------------------------------------
    {"SchemaRoleAccountsUnreadable", "/base/user-schema-role",
     [](AdminEnv& e) {
         e.tools_db->Exec("DROP TABLE varnok_user");
         return Dump(
             Schema(e, e.TenantDsn(), {{"nspname", "public"}, {"user_tag", e.tag}, {"user_name", json::array()}}));
     },
     501, "UserTag用户获取失败", "", ""},
    {"SchemaRoleGrantRefused", "/base/user-schema-role",
     [](AdminEnv& e) {
         return Dump(Schema(e, e.TenantDsn(),
                            {{"nspname", "public"}, {"user_tag", e.tag}, {"user_name", {e.tag + "_nobody"}}}));
     },
     501, "创建schema失败", "", "does not exist"},
    {"SchemaRoleEmptyRoleName", "/base/user-schema-role",
     [](AdminEnv& e) {
         return Dump(Schema(e, e.TenantDsn(), {{"nspname", "public"}, {"user_tag", e.tag}, {"user_name", {""}}}));
     },
     501, "创建schema失败", "", "empty"},

    // ---- schema creation and removal -----------------------------------------------------------------------------
    {"SchemaCreateExists", "/base/user-schema-create",
     [](AdminEnv& e) {
         return Dump(Schema(e, e.TenantDsn(), {{"schema", "public"}}));
     },
     501, "创建schema失败", "", "already exists"},
    {"SchemaDeleteNotEmpty", "/base/user-schema-delete",
     [](AdminEnv& e) {
         e.cluster.ExecIn(e.tenant_db, "CREATE SCHEMA filled");
         e.cluster.ExecIn(e.tenant_db, "CREATE TABLE filled.t (id int)");
         return Dump(Schema(e, e.TenantDsn(), {{"nspname", "filled"}}));
     },
     501, "Delete schema失败", "", "depend",
     [](AdminEnv& e) {
         EXPECT_EQ(e.cluster.Column(e.tenant_db, "SELECT count(*) FROM pg_namespace WHERE nspname = 'filled'"),
                   std::vector<std::string>{"1"});
     }},
    {"SchemaDeleteMissing", "/base/user-schema-delete",
     [](AdminEnv& e) {
         return Dump(Schema(e, e.TenantDsn(), {{"nspname", "never_made"}}));
     },
     501, "Delete schema失败", "", "does not exist"},

    // ---- connection limit: tenant record failures answer 7 before anything changes ----------------------------
    {"UserUpdateNoAccount", "/base/user-update", [](AdminEnv&) { return R"({"ID":987654,"max_connects":2000})"; }, 7,
     json::object(), "record not found", ""},
    {"UserUpdateNoLimitRole", "/base/user-update",
     [](AdminEnv& e) {
         auto u = LimitedAccount(e);
         return Dump({{"ID", u.ID}, {"max_connects", 1500}});
     },
     7, json::object(), "record not found", "",
     [](AdminEnv& e) {
         EXPECT_EQ(e.tools_db->Raw("SELECT max_connects FROM varnok_user").i64(0, 0), 0);
         EXPECT_EQ(e.cluster.MemberOf(e.tag + "_alice"), std::vector<std::string>{});
     }},
    {"UserUpdateNoAssignment", "/base/user-update",
     [](AdminEnv& e) {
         auto u = e.AddAccount("bob", 0, e.tag + "_bob");
         e.AddLimitRole(2000, false);
         return Dump({{"ID", u.ID}, {"max_connects", 2000}});
     },
     7, json::object(), "record not found", "",
     [](AdminEnv& e) { EXPECT_EQ(e.tools_db->Raw("SELECT max_connects FROM varnok_user").i64(0, 0), 0); }},

    // ---- connection limit: the cluster side ------------------------------------------------------------------------
    {"UserUpdateProvisioningUnreachable", "/base/user-update",
     [](AdminEnv& e) {
         auto u = LimitedAccount(e);
         ProvisioningUnreachable(e);
         return Dump({{"ID", u.ID}, {"max_connects", 2000}});
     },
     501, "失败", "", " 请检测后重新提交",
     [](AdminEnv& e) {
         // Nothing is rolled back: the record and the assignment already carry the new limit.
         EXPECT_EQ(e.tools_db->Raw("SELECT max_connects FROM varnok_user").i64(0, 0), 2000);
         EXPECT_EQ(e.tools_db
                       ->Raw("SELECT r.role_name FROM varnok_role_assign a JOIN varnok_role_privilege r "
                             "ON r.id = a.role_id")
                       .text(0, 0),
                   e.tag + "_vip2000");
     }},
    {"UserUpdateProvisioningBadPassword", "/base/user-update",
     [](AdminEnv& e) {
         auto u = LimitedAccount(e);
         e.cfg.mgr_server.admin_password = "wrong-password";
         e.Apply();
         return Dump({{"ID", u.ID}, {"max_connects", 2000}});
     },
     501, "失败", "", "password authentication failed"},
    {"UserUpdateGrantRefused", "/base/user-update",
     [](AdminEnv& e) {
         auto u = LimitedAccount(e, /*login_on_cluster=*/false);
         return Dump({{"ID", u.ID}, {"max_connects", 2000}});
     },
     501, "修改失败", "", "does not exist"},

    // ---- sub-account removal -------------------------------------------------------------------------------------
    {"UserDeleteNoAccount", "/base/user-delete", [](AdminEnv&) { return R"({"ID":987654})"; }, 7, json::object(),
     "record not found", ""},
    {"UserDeleteMainTenant", "/base/user-delete",
     [](AdminEnv& e) {
         auto main = e.AddAccount("main", 0, e.cluster.CreateLogin(e.tag + "_main", "pw"), e.tenant_db);
         return Dump({{"ID", main.ID}});
     },
     7, json::object(), "record not found", "",
     [](AdminEnv& e) {
         EXPECT_TRUE(e.cluster.RoleExists(e.tag + "_main"));
         EXPECT_EQ(e.tools_db->Raw("SELECT count(*) FROM varnok_user WHERE deleted_at IS NULL").i64(0, 0), 1);
     }},
    {"UserDeleteProvisioningUnreachable", "/base/user-delete",
     [](AdminEnv& e) {
         auto main = e.AddAccount("main", 0, e.tenant_db, e.tenant_db);
         auto sub = e.AddAccount("sub", main.ID, e.cluster.CreateLogin(e.tag + "_sub", "pw"));
         ProvisioningUnreachable(e);
         return Dump({{"ID", sub.ID}});
     },
     501, "失败", "", " 请检测后重新提交", [](AdminEnv& e) { EXPECT_TRUE(e.cluster.RoleExists(e.tag + "_sub")); }},
    {"UserDeleteRevokeRefused", "/base/user-delete",
     [](AdminEnv& e) {
         auto main = e.AddAccount("main", 0, e.tag + "_no_such_db");
         auto sub = e.AddAccount("sub", main.ID, e.cluster.CreateLogin(e.tag + "_sub", "pw"));
         return Dump({{"ID", sub.ID}});
     },
     501, "修改失败", "", "does not exist", [](AdminEnv& e) { EXPECT_TRUE(e.cluster.RoleExists(e.tag + "_sub")); }},
    {"UserDeleteDropRefused", "/base/user-delete",
     [](AdminEnv& e) {
         auto main = e.AddAccount("main", 0, e.tenant_db, e.tenant_db);
         const std::string login = e.cluster.CreateLogin(e.tag + "_sub", "pw");
         // The login owns a table in the tenant database: the server refuses to drop it.
         e.cluster.ExecIn(e.tenant_db, "CREATE TABLE owned (id int)");
         e.cluster.ExecIn(e.tenant_db, "ALTER TABLE owned OWNER TO " + clustertest::Cluster::Id(login));
         auto sub = e.AddAccount("sub", main.ID, login);
         return Dump({{"ID", sub.ID}});
     },
     501, "修改失败", "", "cannot be dropped",
     [](AdminEnv& e) {
         EXPECT_EQ(e.tools_db->Raw("SELECT count(*) FROM varnok_user WHERE deleted_at IS NULL").i64(0, 0), 2);
         e.cluster.ExecIn(e.tenant_db, "DROP TABLE owned");
     }},
    {"UserDeleteRecordRefused", "/base/user-delete",
     [](AdminEnv& e) {
         auto main = e.AddAccount("main", 0, e.tenant_db, e.tenant_db);
         auto sub = e.AddAccount("sub", main.ID, e.cluster.CreateLogin(e.tag + "_sub", "pw"));
         e.tools_db->Exec(
             "CREATE TRIGGER keep_accounts BEFORE UPDATE ON varnok_user FOR EACH ROW "
             "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'accounts are locked'");
         return Dump({{"ID", sub.ID}});
     },
     501, "删除失败", "accounts are locked", "",
     [](AdminEnv& e) {
         // The cluster step already happened and stays.
         EXPECT_FALSE(e.cluster.RoleExists(e.tag + "_sub"));
     }},

    // ---- the provisioning probe ----------------------------------------------------------------------------------
    {"CheckPgSqlRoleRefused", "/base/check-pgsql",
     [](AdminEnv& e) {
         auto& pg = clustertest::PrivatePg::Get();
         EXPECT_EQ(pg.error(), "");
         // No connection-limit roles, and the probe's role already there.
         pg.Exec("DROP ROLE IF EXISTS saas_vip1");
         pg.Exec("DROP ROLE IF EXISTS aws");
         pg.Exec("CREATE ROLE aws");
         e.cfg.mgr_server.mgr_ip = "127.0.0.1";
         e.cfg.mgr_server.mgr_port = std::to_string(pg.port());
         e.cfg.mgr_server.admin_user = pg.user();
         e.cfg.mgr_server.admin_password = pg.password();
         e.Apply();
         return "";
     },
     501, "创建role失败", "", "already exists"},
};

class TenantAdminFailures : public ::testing::TestWithParam<FailCase> {};

INSTANTIATE_TEST_SUITE_P(Rows, TenantAdminFailures, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

TEST_P(TenantAdminFailures, AnswersItsRow) {
    const FailCase& c = GetParam();
    AdminEnv env;
    const std::string body = c.body(env);
    Answer a;
    {
        clustertest::CaptureStd quiet;  // the handlers print their diagnostics
        a = env.Post(c.path, body);
    }
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.code, c.code) << a.body;
    EXPECT_EQ(a.data, c.data) << a.body;
    if (c.msg_has.empty()) {
        EXPECT_EQ(a.msg, c.msg) << a.body;
    } else {
        EXPECT_THAT(a.msg, HasSubstr(c.msg_has)) << a.body;
    }
    if (c.data == "失败") {
        EXPECT_THAT(a.msg, EndsWith(" 请检测后重新提交")) << a.body;
    }
    if (c.after) c.after(env);
}

}  // namespace
