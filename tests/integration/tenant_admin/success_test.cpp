// The tenant database administration doing its work on the real cluster: schemas listed and recorded once, created
// and dropped and granted under names holding quotes, spaces and backslashes, accounts moved between connection-limit
// roles and sub-accounts removed, the provisioning probe; with the statements they echo.
#include "service/customer/tenant_db_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integration/tenant_admin/admin_fixture.h"

namespace {

using admintest::AdminEnv;
using admintest::Answer;
using clustertest::Cluster;
using nlohmann::json;
using testing::HasSubstr;
using testing::Not;

// Names that only survive as one quoted identifier.
const std::vector<std::string> kOddNames = {"with space", "quo\"te", "back\\slash", "it's",
                                            "x\"; DROP SCHEMA public; --"};

std::vector<std::string> Names(const json& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e["nspname"].get<std::string>());
    return out;
}

TEST(TenantSchemas, ListRecordsEverySchemaOnceAndHidesSystemOnes) {
    AdminEnv env;
    env.cluster.ExecIn(env.tenant_db, "CREATE SCHEMA my_pg_data");
    env.cluster.ExecIn(env.tenant_db, "CREATE SCHEMA " + Cluster::Id(kOddNames[1]));
    const json body = {{"uid", 42}, {"dsn", env.TenantDsn()}};

    Answer a = env.Post("/base/user-schema-list", body);
    ASSERT_EQ(a.code, 200) << a.body;
    EXPECT_EQ(a.msg, "c成功");
    const auto names = Names(a.data);
    EXPECT_THAT(names, testing::IsSupersetOf(std::vector<std::string>{"public", "information_schema", kOddNames[1]}));
    for (const char* hidden : {"pg_catalog", "pg_toast", "my_pg_data"})
        EXPECT_THAT(names, Not(testing::Contains(hidden)));

    // Keys in their order; the owner as decimal text; no access list reads as "".
    const json& odd =
        *std::find_if(a.data.begin(), a.data.end(), [](const json& e) { return e["nspname"] == kOddNames[1]; });
    std::vector<std::string> keys;
    for (auto it = odd.begin(); it != odd.end(); ++it) keys.push_back(it.key());
    EXPECT_THAT(keys, testing::UnorderedElementsAre("nspname", "nspowner", "nspacl", "role", "oid"));
    EXPECT_EQ(odd["nspacl"], "");
    EXPECT_EQ(odd["role"], 0);
    const auto owner = env.cluster.Column(
        env.tenant_db, "SELECT nspowner::text FROM pg_namespace WHERE nspname = " + Cluster::Lit(kOddNames[1]));
    EXPECT_EQ(odd["nspowner"], owner.at(0));
    const auto oid = env.cluster.Column(
        env.tenant_db, "SELECT oid::text FROM pg_namespace WHERE nspname = " + Cluster::Lit(kOddNames[1]));
    EXPECT_EQ(std::to_string(odd["oid"].get<std::int64_t>()), oid.at(0));

    // Every schema, hidden ones included, is recorded for the account; a second listing adds nothing.
    const auto total = env.cluster.Column(env.tenant_db, "SELECT count(*) FROM pg_namespace").at(0);
    auto recorded = [&] {
        return env.tools_db->Raw("SELECT count(*) FROM varnok_user_schema WHERE uid = 42").i64(0, 0);
    };
    EXPECT_EQ(std::to_string(*recorded()), total);
    env.tools_db->Exec("UPDATE varnok_user_schema SET role = 1 WHERE schema_name = 'public'");
    a = env.Post("/base/user-schema-list", body);
    ASSERT_EQ(a.code, 200) << a.body;
    EXPECT_EQ(std::to_string(*recorded()), total);
    for (const auto& e : a.data) EXPECT_EQ(e["role"], e["nspname"] == "public" ? 1 : 0) << e.dump();
    EXPECT_EQ(env.tools_db->Raw("SELECT count(*) FROM varnok_user_schema WHERE schema_name = 'my_pg_data'").i64(0, 0),
              1);
}

TEST(TenantSchemas, OnlySystemSchemasAnswerNull) {
    AdminEnv env;
    env.cluster.ExecIn(env.tenant_db, "DROP SCHEMA public");
    env.cluster.ExecIn(env.tenant_db, "DROP SCHEMA information_schema CASCADE");
    Answer a = env.Post("/base/user-schema-list", json{{"uid", 1}, {"dsn", env.TenantDsn()}});
    EXPECT_EQ(a.body, R"({"code":200,"data":null,"msg":"c成功"})");
}

TEST(TenantSchemas, CreateAndDropUnderNamesThatNeedQuoting) {
    AdminEnv env;
    for (const auto& name : kOddNames) {
        Answer a = env.Post("/base/user-schema-create", json{{"dsn", env.TenantDsn()}, {"schema", name}});
        EXPECT_EQ(a.body, R"({"code":200,"data":"创建成功","msg":""})") << name;
        EXPECT_EQ(env.cluster.Column(env.tenant_db,
                                     "SELECT count(*) FROM pg_namespace WHERE nspname = " + Cluster::Lit(name)),
                  std::vector<std::string>{"1"})
            << name;
    }
    // Nothing after a quote became a statement of its own.
    EXPECT_EQ(env.cluster.Column(env.tenant_db, "SELECT count(*) FROM pg_namespace WHERE nspname = 'public'"),
              std::vector<std::string>{"1"});
    for (const auto& name : kOddNames) {
        Answer a = env.Post("/base/user-schema-delete", json{{"dsn", env.TenantDsn()}, {"nspname", name}});
        EXPECT_EQ(a.body, R"({"code":200,"data":"创建成功","msg":""})") << name;
        EXPECT_EQ(env.cluster.Column(env.tenant_db,
                                     "SELECT count(*) FROM pg_namespace WHERE nspname = " + Cluster::Lit(name)),
                  std::vector<std::string>{"0"})
            << name;
    }
    EXPECT_EQ(env.tools_db->Raw("SELECT count(*) FROM varnok_user_schema").i64(0, 0), 0);
}

TEST(TenantSchemas, RightsMoveFromTheTagsLoginsToTheNamedOnes) {
    AdminEnv env;
    const std::string schema = "sh\"ared";
    env.cluster.ExecIn(env.tenant_db, "CREATE SCHEMA " + Cluster::Id(schema));
    // Two accounts of the tag whose logins hold rights on the schema; one account without a login at all.
    for (const std::string name : {"alice", "b\"ob o"}) {
        const std::string login = env.cluster.CreateLogin(env.tag + "_" + name, "pw");
        env.AddAccount(name, 0, login);
        env.cluster.ExecIn(env.tenant_db,
                           "GRANT USAGE, CREATE ON SCHEMA " + Cluster::Id(schema) + " TO " + Cluster::Id(login));
    }
    env.AddAccount("ghost", 0, env.tag + "_ghost");
    const std::string carol = env.cluster.CreateLogin(env.tag + "_ca rol\\", "pw");

    clustertest::CaptureStd cap;
    Answer a =
        env.Post("/base/user-schema-role",
                 json{{"dsn", env.TenantDsn()}, {"nspname", schema}, {"user_tag", env.tag}, {"user_name", {carol}}});
    const std::string out = cap.Out();
    EXPECT_EQ(a.body, R"({"code":200,"data":"创建成功","msg":""})");

    auto has = [&](const std::string& role, const char* right) {
        return env.cluster.Column(env.tenant_db, "SELECT has_schema_privilege(" + Cluster::Lit(role) + ", " +
                                                     Cluster::Lit(schema) + ", '" + right + "')::text");
    };
    const std::vector<std::string> yes{"true"}, no{"false"};
    EXPECT_EQ(has(env.tag + "_alice", "USAGE"), no);
    EXPECT_EQ(has(env.tag + "_b\"ob o", "CREATE"), no);
    EXPECT_EQ(has(carol, "USAGE"), yes);
    EXPECT_EQ(has(carol, "CREATE"), yes);

    // The revokes are echoed on standard output with their quoted names; the one for the missing login failed and
    // was printed, and the grants went on.
    EXPECT_THAT(out, HasSubstr("REVOKE ALL PRIVILEGES ON SCHEMA \"sh\"\"ared\" FROM \"" + env.tag + "_b\"\"ob o\""));
    EXPECT_THAT(out, HasSubstr("REVOKE ALL PRIVILEGES ON SCHEMA \"sh\"\"ared\" FROM \"" + env.tag + "_alice\""));
    EXPECT_THAT(out, HasSubstr("role \"" + env.tag + "_ghost\" does not exist"));
}

TEST(TenantAccounts, ConnectionLimitMovesToTheRoleOfTheNewLimit) {
    AdminEnv env;
    const std::string login = env.cluster.CreateLogin(env.tag + "_al\"ice", "pw");
    auto user = env.AddAccount("al\"ice", 0, login);
    auto vip1 = env.AddLimitRole(1000);
    auto vip2 = env.AddLimitRole(2000);
    env.AddAssignment(user.ID, static_cast<std::int64_t>(vip1.ID));
    env.cluster.Exec("GRANT " + Cluster::Id(vip1.RoleName) + " TO " + Cluster::Id(login));

    clustertest::CaptureStd cap;
    // Only the id and the limit are taken from the body.
    Answer a = env.Post("/base/user-update",
                        json{{"ID", user.ID}, {"max_connects", 2000}, {"email", "other@example.com"}, {"name", "x"}});
    const std::string err = cap.Err();
    ASSERT_EQ(a.code, 200) << a.body;
    EXPECT_EQ(a.msg, "");
    EXPECT_EQ(a.data["ID"], user.ID);
    EXPECT_EQ(a.data["max_connects"], 2000);
    EXPECT_EQ(a.data["name"], "al\"ice");
    EXPECT_EQ(a.data["email"], "");

    EXPECT_EQ(env.tools_db->Raw("SELECT max_connects FROM varnok_user WHERE id = ?", user.ID).i64(0, 0), 2000);
    EXPECT_EQ(env.tools_db->Raw("SELECT role_id FROM varnok_role_assign WHERE user_id = ?", user.ID).i64(0, 0),
              static_cast<std::int64_t>(vip2.ID));
    // The earlier limit role is kept.
    EXPECT_THAT(env.cluster.MemberOf(login), testing::UnorderedElementsAre(vip1.RoleName, vip2.RoleName));
    EXPECT_THAT(err, HasSubstr("GRANT \"" + vip2.RoleName + "\" TO \"" + env.tag + "_al\"\"ice\""));
}

TEST(TenantAccounts, SubAccountRemovalDropsItsLoginAndRecord) {
    AdminEnv env;
    // The main tenant's database bears its login's name.
    auto main = env.AddAccount("main", 0, env.tenant_db, env.tenant_db);
    const std::string login = env.cluster.CreateLogin(env.tag + "_s u\"b\\", "pw");
    env.cluster.Exec("GRANT CONNECT ON DATABASE " + Cluster::Id(env.tenant_db) + " TO " + Cluster::Id(login));
    auto sub = env.AddAccount("s u\"b\\", main.ID, login);
    env.AddAssignment(sub.ID, 2);
    env.tools_db->Exec("UPDATE varnok_user SET db_passwd = ?, pg_dsn = ? WHERE id = ?", "s3cr:et@",
                       "postgres://t_u:s3cr%3Aet%40@127.0.0.1:5432/t_u?sslmode=disable", sub.ID);

    clustertest::CaptureStd cap;
    Answer a = env.Post("/base/user-delete", json{{"ID", sub.ID}});
    const std::string err = cap.Err();
    ASSERT_EQ(a.code, 200) << a.body;
    EXPECT_EQ(a.msg, "");
    EXPECT_EQ(a.data["ID"], sub.ID);
    EXPECT_EQ(a.data["dbUser"], login);
    // Secrets are masked in the answer.
    EXPECT_EQ(a.data["password"], "********");
    EXPECT_EQ(a.body.find("s3cr"), std::string::npos) << a.body;
    EXPECT_EQ(a.data["dbPasswd"], "********");
    EXPECT_EQ(a.data["pgDsn"], "postgres://t_u:********@127.0.0.1:5432/t_u?sslmode=disable");

    EXPECT_FALSE(env.cluster.RoleExists(login));
    EXPECT_EQ(
        env.tools_db->Raw("SELECT count(*) FROM varnok_user WHERE id = ? AND deleted_at IS NOT NULL", sub.ID).i64(0, 0),
        1);
    // The role assignment stays.
    EXPECT_EQ(env.tools_db->Raw("SELECT count(*) FROM varnok_role_assign WHERE user_id = ?", sub.ID).i64(0, 0), 1);
    const std::string quoted = "\"" + env.tag + "_s u\"\"b\\\"";
    EXPECT_THAT(err, HasSubstr("REVOKE ALL PRIVILEGES ON DATABASE \"" + env.tenant_db + "\" FROM " + quoted));
    EXPECT_THAT(err, HasSubstr("DROP ROLE " + quoted));
}

class Probe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pg.error(), "");
        env.cfg.mgr_server.mgr_ip = "127.0.0.1";
        env.cfg.mgr_server.mgr_port = std::to_string(pg.port());
        env.cfg.mgr_server.admin_user = pg.user();
        env.cfg.mgr_server.admin_password = pg.password();
        env.cfg.mgr_server.role_password = kRolePassword;
        env.Apply();
        pg.Exec("DROP TABLE IF EXISTS users1");
        pg.Exec("DROP ROLE IF EXISTS aws");
        pg.Exec("DROP ROLE IF EXISTS saas_vip1");
    }
    static constexpr const char* kRolePassword = "r'o l\\e\"pw";
    clustertest::PrivatePg& pg = clustertest::PrivatePg::Get();
    AdminEnv env;
};

TEST_F(Probe, CreatesItsRoleWithTheSharedPasswordAndNeverShowsIt) {
    clustertest::CaptureStd cap;
    Answer a = env.Post("/base/check-pgsql", std::string());
    const std::string out = cap.Out() + cap.Err();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "");
    EXPECT_THAT(out, HasSubstr("CREATE ROLE aws NOSUPERUSER NOCREATEDB NOCREATEROLE NOINHERIT LOGIN NOREPLICATION "
                               "CONNECTION LIMIT -1 PASSWORD '********';"));
    EXPECT_THAT(out, HasSubstr("Failed to execute query: "));
    EXPECT_THAT(out, HasSubstr("你好 邮箱：, 密码：,  欢迎回来!"));
    EXPECT_THAT(out, Not(HasSubstr("r'o l")));
    EXPECT_THAT(out, Not(HasSubstr("r''o l")));
    // The password reached the server as one literal: the role logs in with it.
    auto conn = sql::ConnectPostgres(clustertest::Conninfo({{"host", "127.0.0.1"},
                                                            {"port", std::to_string(pg.port())},
                                                            {"user", "aws"},
                                                            {"password", kRolePassword},
                                                            {"dbname", "postgres"},
                                                            {"sslmode", "disable"}}));
    EXPECT_EQ(conn->Query("SELECT current_user").text(0, 0), "aws");
}

TEST_F(Probe, WithTheLimitRolesPresentOnlyReadsAndMasksThePassword) {
    pg.Exec("CREATE ROLE saas_vip1");
    pg.Exec("CREATE TABLE users1 (id int, email text, password text)");
    pg.Exec("INSERT INTO users1 VALUES (1, 'a@example.com', 'stored-secret')");
    clustertest::CaptureStd cap;
    Answer a = env.Post("/base/check-pgsql", std::string());
    const std::string out = cap.Out() + cap.Err();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "");
    EXPECT_THAT(out, Not(HasSubstr("CREATE ROLE")));
    EXPECT_THAT(out, HasSubstr("你好 邮箱：a@example.com, 密码：********,  欢迎回来!"));
    EXPECT_THAT(out, Not(HasSubstr("stored-secret")));
    pg.Exec("DROP TABLE users1");
}

}  // namespace
