// The real server binary with the tools database on MariaDB and the cluster on PostgreSQL: the tenant tables are
// created at start, the guard refuses over the socket before anything is touched, an administration round trip
// works, and the statements echoed on the server's own output never show a password.
#include "middleware/service_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "integration/server/server_fixture.h"
#include "integration/tenant_admin/cluster.h"
#include "integration/tenant_records/tenant_fixture.h"

namespace {

using clustertest::Cluster;
using nlohmann::json;
using srvtest::Output;
using srvtest::Q;
using testing::HasSubstr;
using testing::Not;

constexpr const char* kKey = "e2e-service-key";

std::string ToolsEntry(const tenanttest::ScratchDb& db) {
    using testsupport::RequireEnv;
    return "[{disable: false, type: mysql, alias-name: varnok_dba_tools_db, path: " + Q(RequireEnv("MYSQL_HOST")) +
           ", port: " + Q(RequireEnv("MYSQL_PORT")) + ", config: " + Q("charset=utf8mb4&parseTime=True&loc=Local") +
           ", db-name: " + Q(db.name()) + ", username: " + Q(RequireEnv("MYSQL_USER")) +
           ", password: " + Q(RequireEnv("MYSQL_PASSWORD")) +
           ", max-idle-conns: 2, max-open-conns: 4, log-mode: silent}]";
}

std::string MgrServer(const std::string& host, const std::string& port, const std::string& user,
                      const std::string& password, const std::string& role_password) {
    return "{mgr-ip: " + Q(host) + ", mgr-port: " + Q(port) + ", admin-user: " + Q(user) +
           ", admin-password: " + Q(password) + ", role-password: " + Q(role_password) + ", console-url: \"\"}";
}

json PostJson(const srvtest::ServerDir& dir, const std::string& path, const json& body, const char* key) {
    testsupport::HttpRequest r;
    r.method = "POST";
    r.url = dir.Url(path);
    r.body = body.dump();
    r.headers = {"Content-Type: application/json"};
    if (key) r.headers.push_back(std::string("x-service-key: ") + key);
    auto a = testsupport::Http(r);
    EXPECT_EQ(a.status, 200) << a.error << a.body;
    return json::parse(a.body, nullptr, false);
}

class RealServer : public ::testing::Test {
protected:
    void Start(const std::string& mgr) {
        dir = std::make_unique<srvtest::ServerDir>(srvtest::Overrides{
            {"db-list", ToolsEntry(tools)},
            {"mgr-server", mgr},
            {"saas", "{saas: \"false\", service-key: " + Q(kKey) + "}"},
        });
        child = dir->Start();
        ASSERT_TRUE(dir->WaitServing(*child)) << Output(*child);
    }

    tenanttest::ScratchDb tools{sql::Dialect::MySQL, "e2e"};
    Cluster cluster;
    std::unique_ptr<srvtest::ServerDir> dir;
    std::unique_ptr<testsupport::Child> child;
};

TEST_F(RealServer, GuardsTheEndpointsAndAdministersSchemas) {
    using testsupport::RequireEnv;
    Start(
        MgrServer(RequireEnv("PG_HOST"), RequireEnv("PG_PORT"), RequireEnv("PG_USER"), RequireEnv("PG_PASSWORD"), ""));
    // The tenant tables were created at start.
    auto tools_db = tools.Open();
    for (const char* table : {"varnok_user", "varnok_role_assign", "varnok_email", "varnok_user_token",
                              "varnok_user_schema", "user_consumption", "varnok_play_log", "varnok_role_privilege"})
        EXPECT_TRUE(sql::HasTable(*tools_db, table)) << table;

    const std::string db = cluster.CreateDatabase(tenanttest::UniqueName("e2e"));
    const std::string dsn = Cluster::DsnFor(db, RequireEnv("PG_USER"), RequireEnv("PG_PASSWORD"));
    const std::string schema = "odd \"name\\";
    const json create = {{"dsn", dsn}, {"schema", schema}};
    auto count = [&] {
        return cluster.Column(db, "SELECT count(*) FROM pg_namespace WHERE nspname = " + Cluster::Lit(schema)).at(0);
    };

    for (const char* key : {static_cast<const char*>(nullptr), "wrong-key", ""}) {
        json a = PostJson(*dir, "/base/user-schema-create", create, key);
        EXPECT_EQ(a, json::parse(R"({"code":7,"data":{},"msg":"服务密钥无效"})")) << (key ? key : "(none)");
    }
    EXPECT_EQ(count(), "0");
    json refused_list = PostJson(*dir, "/base/user-schema-list", {{"uid", 9}, {"dsn", dsn}}, nullptr);
    EXPECT_EQ(refused_list["msg"], "服务密钥无效");
    EXPECT_EQ(tools_db->Raw("SELECT count(*) FROM varnok_user_schema").i64(0, 0), 0);

    json a = PostJson(*dir, "/base/user-schema-create", create, kKey);
    EXPECT_EQ(a, json::parse(R"({"code":200,"data":"创建成功","msg":""})"));
    EXPECT_EQ(count(), "1");
    json list = PostJson(*dir, "/base/user-schema-list", {{"uid", 9}, {"dsn", dsn}}, kKey);
    ASSERT_EQ(list["code"], 200) << list.dump();
    bool listed = false;
    for (const auto& e : list["data"]) listed = listed || e["nspname"] == schema;
    EXPECT_TRUE(listed) << list.dump();
    a = PostJson(*dir, "/base/user-schema-delete", {{"dsn", dsn}, {"nspname", schema}}, kKey);
    EXPECT_EQ(a["code"], 200);
    EXPECT_EQ(count(), "0");
    // The connection string carries a password: it never reaches the server's output.
    EXPECT_THAT(child->Stdout() + child->Stderr(), Not(HasSubstr(RequireEnv("PG_PASSWORD"))));
}

TEST_F(RealServer, ProbeEchoesItsStatementWithThePasswordMasked) {
    auto& pg = clustertest::PrivatePg::Get();
    ASSERT_EQ(pg.error(), "");
    pg.Exec("DROP TABLE IF EXISTS users1");
    pg.Exec("DROP ROLE IF EXISTS aws");
    pg.Exec("DROP ROLE IF EXISTS saas_vip1");
    const std::string role_password = "sh4red 'role' pass\\word";
    Start(MgrServer("127.0.0.1", std::to_string(pg.port()), pg.user(), pg.password(), role_password));

    testsupport::HttpRequest r;
    r.method = "POST";
    r.url = dir->Url("/base/check-pgsql");
    auto refused = testsupport::Http(r);
    EXPECT_EQ(refused.body, R"({"code":7,"data":{},"msg":"服务密钥无效"})");
    // The handler prints before its answer is sent: nothing of the probe may show by now.
    EXPECT_THAT(child->Stdout(), Not(HasSubstr("CREATE ROLE")));

    r.headers = {std::string("x-service-key: ") + kKey};
    auto answer = testsupport::Http(r);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "");
    ASSERT_TRUE(child->WaitFor("欢迎回来!", std::chrono::seconds(10))) << Output(*child);
    const std::string out = child->Stdout() + child->Stderr();
    EXPECT_THAT(out, HasSubstr("CONNECTION LIMIT -1 PASSWORD '********';"));
    EXPECT_THAT(out, Not(HasSubstr("sh4red"))) << Output(*child);
    EXPECT_THAT(out, Not(HasSubstr(pg.password()))) << Output(*child);
    // The shared password arrived intact: the new role logs in with it.
    auto conn = sql::ConnectPostgres(clustertest::Conninfo({{"host", "127.0.0.1"},
                                                            {"port", std::to_string(pg.port())},
                                                            {"user", "aws"},
                                                            {"password", role_password},
                                                            {"dbname", "postgres"},
                                                            {"sslmode", "disable"}}));
    EXPECT_EQ(conn->Query("SELECT current_user").text(0, 0), "aws");
}

}  // namespace
