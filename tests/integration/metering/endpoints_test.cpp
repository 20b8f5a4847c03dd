// The three metering endpoints in the real server binary: behind the service key, the on-demand metering run, the raw
// counter list and the queue drain, and "db no init" answered by the recovery step.
#include "api/v1/system/sys_metering.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <string>
#include <thread>

#include "integration/server/server_fixture.h"
#include "metering_env.h"

namespace {

using namespace metertest;
using namespace std::chrono_literals;
using srvtest::Output;
using srvtest::Q;

// Polls until `pred` holds; the limit only keeps a broken server from hanging the suite.
template <class P>
bool Eventually(P pred, std::chrono::seconds limit) {
    // The steady clock keeps the limit right even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(50ms);
    }
    // One last look, so a condition that came true during the final sleep still counts.
    return pred();
}

// Settings writes it into the server's configuration and Post sends it, so the two match.
constexpr const char* kServiceKey = "meter-service-key-0123456789";

// Builds one `db-list` item as a YAML flow mapping. The alias is the fixed name in the
// configuration, while `db` is the scratch database's own name.
std::string Entry(const std::string& alias, const std::string& db) {
    using testsupport::RequireEnv;
    return "{disable: false, type: mysql, alias-name: " + Q(alias) + ", path: " + Q(RequireEnv("MYSQL_HOST")) +
           ", port: " + Q(RequireEnv("MYSQL_PORT")) + ", config: \"charset=utf8mb4&parseTime=True&loc=Local\"" +
           ", db-name: " + Q(db) + ", username: " + Q(RequireEnv("MYSQL_USER")) +
           ", password: " + Q(RequireEnv("MYSQL_PASSWORD")) +
           ", max-idle-conns: 2, max-open-conns: 10, log-mode: silent}";
}

// `with_key` false leaves the header out altogether. The timeout is long because a metering run
// finishes within its request.
testsupport::HttpAnswer Post(const srvtest::ServerDir& dir, const std::string& path, bool with_key = true) {
    testsupport::HttpRequest r;
    r.method = "POST";
    r.url = dir.Url(path);
    if (with_key) r.headers.push_back(std::string("x-service-key: ") + kServiceKey);
    r.timeout_ms = 60000;
    return testsupport::Http(r);
}

class MeteringEndpoints : public ::testing::Test {
protected:
    // The peer lives as long as the test program, so without a reset the requests of an earlier
    // test would show up in Requests().
    void SetUp() override { AwsPeer().Control("POST", "/__reset"); }

    // The environment leads the child's AWS client to the peer, with the keys the peer knows.
    std::unique_ptr<testsupport::Child> Start(srvtest::ServerDir& dir) {
        std::map<std::string, std::string> env;
        for (const auto& [k, v] : AwsEnvironment()) env[k] = v;
        auto server = dir.Start({"-c", "config.yaml"}, env);
        return server;
    }

    // `product-code` returns as ProductCode in the batch, and `service-key` is what Post has to
    // send.
    srvtest::Overrides Settings(const std::string& db_list) {
        return {{"db-list", db_list},
                {"saas", "{saas: \"2\", service-key: " + Q(kServiceKey) +
                             ", product-code: prod-http, sqs-queue-url: " + Q(kQueueUrl) + "}"}};
    }

    MeterDbs dbs_;
};

TEST_F(MeteringEndpoints, RunListAndDrainBehindTheServiceKey) {
    // "ops" is a sub-user of "acme" through its pid, under the same tag. The logins counted below
    // are the tag and name joined by "_", as Tenant builds them.
    auto acme = dbs_.Tenant("cust-acme", "acme");
    dbs_.Tenant("cust-acme", "ops", acme.ID);
    dbs_.Count("cust-acme_acme", {{"disk_space_MB", 3072}});
    dbs_.Count("cust-acme_ops", {{"disk_space_MB", 1024}, {"queries", 250000}}, 7);
    Enqueue("subscribe cust-acme");

    srvtest::ServerDir dir(Settings("[" + Entry("varnok_dba_tools_db", dbs_.tools_name()) + ", " +
                                    Entry("varnok_metadata_db", dbs_.meta_name()) + "]"));
    auto server = Start(dir);
    ASSERT_TRUE(dir.WaitServing(*server)) << Output(*server) << dir.AllLogs();

    // Without the key nothing runs.
    for (const char* path : {"/base/get-pg-consumption", "/base/user-pg-consumption-list", "/base/user-aws-sqs-message",
                             "/base/update-config"}) {
        // A refusal is still HTTP 200; the code 7 in the body marks it.
        auto a = Post(dir, path, false);
        EXPECT_EQ(a.status, 200) << path;
        EXPECT_EQ(json::parse(a.body), json({{"code", 7}, {"data", json::object()}, {"msg", "服务密钥无效"}})) << path;
    }
    // The refused calls reached neither metering nor the queue, so the batch counted below comes
    // from the call with the key.
    EXPECT_TRUE(Requests().empty());

    auto a = Post(dir, "/base/get-pg-consumption");
    ASSERT_EQ(a.status, 200) << Output(*server);
    EXPECT_EQ(a.body, R"({"code":200,"data":"成功","msg":"成功"})");
    // Both logins share the tag cust-acme, so their usage arrives as one batch.
    json batches = Requests("AWSMPMeteringService.BatchMeterUsage");
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_TRUE(batches[0]["verified"].get<bool>());
    // The peer records the request body as a string, which needs parsing a second time.
    json body = json::parse(batches[0]["body"].get<std::string>());
    EXPECT_EQ(body["ProductCode"], "prod-http");
    ASSERT_EQ(body["UsageRecords"].size(), 2u);
    EXPECT_EQ(body["UsageRecords"][0]["Dimension"], "disk_space_MB");
    // 3072 MB of acme and 1024 MB of ops make 4096 MB, reported as 4 units of 1024 MB.
    EXPECT_EQ(body["UsageRecords"][0]["Quantity"], 4);
    EXPECT_EQ(body["UsageRecords"][1]["Dimension"], "queries");
    EXPECT_EQ(body["UsageRecords"][1]["Quantity"], 2);
    // Standard error is read by another thread of this test: wait for it.
    EXPECT_TRUE(Eventually(
        [&] { return server->Stderr().find("\"Dimension\":\"disk_space_MB\",\"Quantity\":4") != std::string::npos; },
        10s))
        << Output(*server);

    a = Post(dir, "/base/user-pg-consumption-list");
    ASSERT_EQ(a.status, 200);
    json list = json::parse(a.body);
    EXPECT_EQ(list["code"], 200);
    EXPECT_EQ(list["msg"], "成功");
    ASSERT_EQ(list["data"].size(), 2u) << a.body;
    EXPECT_EQ(list["data"][0]["userName"], "cust-acme_acme");
    EXPECT_EQ(list["data"][0]["diskSpaceMB"], 3072);
    // The 7 is the cluster ID given to Count for the ops login, so the second row is that login's.
    EXPECT_EQ(list["data"][1]["clusterId"], 7);

    a = Post(dir, "/base/user-aws-sqs-message");
    EXPECT_EQ(a.body, R"({"code":200,"data":"成功","msg":"成功"})");
    EXPECT_TRUE(Eventually([&] { return server->Stdout().find("消息已删除") != std::string::npos; }, 10s))
        << Output(*server);
    // Needs no wait of its own: a message is received before it is deleted, and the deletion has
    // been seen by now.
    EXPECT_NE(server->Stdout().find("接收到消息： subscribe cust-acme\n"), std::string::npos);

    // Makes the peer refuse the receive call. AwsEnvironment allows a single attempt, so the
    // client does not retry past the error.
    Script("AmazonSQS.ReceiveMessage", 400,
           {{"__type", "com.amazonaws.sqs#QueueDoesNotExist"}, {"message", "no queue"}});
    a = Post(dir, "/base/user-aws-sqs-message");
    json failed = json::parse(a.body);
    // The queue's error text reaches the caller in `msg`, with code 7 in place of 200.
    EXPECT_EQ(failed["code"], 7);
    EXPECT_NE(failed["msg"].get<std::string>().find("no queue"), std::string::npos) << a.body;

    // SIGTERM must lead to an orderly end: exit status 0 within a minute.
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(60s), 0) << Output(*server);
}

// The configuration names the tools database alone, so the server starts and the failure appears
// when an endpoint needs the metadata.
TEST_F(MeteringEndpoints, AMissingMetadataDatabaseIsAnInternalError) {
    dbs_.Tenant("cust-acme", "acme");
    srvtest::ServerDir dir(Settings("[" + Entry("varnok_dba_tools_db", dbs_.tools_name()) + "]"));
    auto server = Start(dir);
    ASSERT_TRUE(dir.WaitServing(*server)) << Output(*server) << dir.AllLogs();
    for (const char* path : {"/base/get-pg-consumption", "/base/user-pg-consumption-list"}) {
        auto a = Post(dir, path);
        EXPECT_EQ(a.status, 500) << path << " " << a.body;
        EXPECT_EQ(a.body, "") << path;
    }
    // Without counters nothing may be reported to AWS.
    EXPECT_TRUE(Requests().empty());
    // The failed requests must not bring the process down; the clean exit below confirms it.
    EXPECT_TRUE(server->Running());
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(60s), 0) << Output(*server);
}

}  // namespace
