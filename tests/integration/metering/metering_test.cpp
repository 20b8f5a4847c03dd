// The metering task and the queue drain in this process, against real MariaDB tables and the AWS peer.
#include "service/customer/user_consumption_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "global/global.h"
#include "metering_env.h"
#include "support/captured_stdout.h"

namespace {

using namespace metertest;

// Matches are counted without overlap, so "aa" occurs twice in "aaaa". The needle must not be
// empty: the search resumes needle.size() characters after a match and would otherwise never
// advance.
std::size_t Count(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (auto p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size())) ++n;
    return n;
}

// Each test gets a new fixture object and so a new dbs_, while the peer, the environment and the
// global configuration belong to the process and have to be put back between tests.
class Metering : public ::testing::Test {
protected:
    // Runs once per suite, and once more for the derived QueueDrain suite. The last argument makes
    // setenv replace values already present, so a developer's own AWS settings do not reach the
    // client.
    static void SetUpTestSuite() {
        for (const auto& [k, v] : AwsEnvironment()) setenv(k.c_str(), v.c_str(), 1);
    }
    // The tests compare exact request counts, so the peer is reset before each one. Writing the
    // queue address here also undoes the test that clears it.
    void SetUp() override {
        AwsPeer().Control("POST", "/__reset");
        global::SetDatabaseList({{"varnok_dba_tools_db", dbs_.tools}, {"varnok_metadata_db", dbs_.meta}});
        global::UpdateConfig([](config::Server& s) {
            s.saas.product_code = "prod-meter";
            s.saas.sqs_queue_url = kQueueUrl;
        });
    }
    // The fixture's members are destroyed after TearDown returns, so the global list lets go of
    // the databases in dbs_ first.
    void TearDown() override { global::SetDatabaseList({}); }

    // Runs the task with standard error captured.
    utils::Result<void> Run(std::string* err) {
        // The capture stays open until GetCapturedStderr is called. An exception from the task
        // would skip that call, so runs that are expected to throw bypass this helper.
        testing::internal::CaptureStderr();
        auto r = service::customer::UserConsumptionService(global::Facilities()).GetUserConsumptionToWas();
        *err = testing::internal::GetCapturedStderr();
        return r;
    }

    // Checks each request the peer recorded and returns the parsed bodies in the order of arrival.
    // EXPECT is used because ASSERT needs a function that returns void; a failed check is reported
    // and the loop goes on.
    static std::vector<json> Batches() {
        std::vector<json> out;
        for (const auto& r : Requests()) {
            EXPECT_TRUE(r["verified"].get<bool>()) << r.dump();
            EXPECT_EQ(r["target"], "AWSMPMeteringService.BatchMeterUsage");
            EXPECT_EQ(r["scope"]["region"], "cn-northwest-1");
            EXPECT_EQ(r["scope"]["service"], "aws-marketplace");
            out.push_back(json::parse(r["body"].get<std::string>()));
        }
        return out;
    }

    // (dimension, quantity) pairs of one batch, in order, after checking the fields every record shares.
    static std::vector<std::pair<std::string, std::int64_t>> Records(const json& batch, const std::string& customer) {
        EXPECT_EQ(batch["ProductCode"], "prod-meter");
        std::vector<std::pair<std::string, std::int64_t>> out;
        const json& records = batch["UsageRecords"];
        for (const auto& r : records) {
            EXPECT_EQ(r["CustomerIdentifier"], customer);
            // records[0] is read only inside the loop, so an empty list is never indexed.
            EXPECT_EQ(r["Timestamp"], records[0]["Timestamp"]);  // one timestamp per tenant
            EXPECT_FALSE(r.contains("UsageAllocations"));
            out.emplace_back(r["Dimension"].get<std::string>(), r["Quantity"].get<std::int64_t>());
        }
        return out;
    }

    MeterDbs dbs_;
};

// Sums the counters over a main tenant and its live sub-accounts, then cuts each total down to
// whole units. For cust-acme, 999 + 1 commits bill 1, 50000 + 50000 queries bill 1, 1048575 + 1 of
// net_io bill 1, and 10000 + 9999 written rows still bill 1, not 2.
TEST_F(Metering, EachMainTenantIsBilledForItselfAndItsSubAccountsInWholeUnits) {
    // A main tenant with two sub-accounts; each total reaches exactly one unit only with the sub-accounts added.
    auto acme = dbs_.Tenant("cust-acme", "acme");
    dbs_.Tenant("cust-acme", "ops", acme.ID);
    dbs_.Tenant("cust-acme", "dev", acme.ID);
    auto old = dbs_.Tenant("cust-acme", "old", acme.ID);
    // With this account's 100000 queries the total would be 200000 and the bill 2, so the expected
    // 1 shows that the row is left out.
    dbs_.SoftDelete(old);  // a removed sub-account no longer counts
    // A counter row belongs to a tenant through its name, the customer identifier and the user
    // name joined by an underscore.
    dbs_.Count("cust-acme_acme", {{"disk_space_MB", 2048},
                                  {"txns_committed", 999},
                                  {"write_rows", 10000},
                                  {"queries", 50000},
                                  {"scanned_rows", 199999},
                                  {"txn_write_size", 1023},
                                  {"net_io", 1048575}});
    dbs_.Count("cust-acme_ops",
               {{"txns_committed", 1}, {"queries", 50000}, {"scanned_rows", 1}, {"txn_write_size", 1}, {"net_io", 1}});
    dbs_.Count("cust-acme_dev", {{"write_rows", 9999}});
    dbs_.Count("cust-acme_old", {{"queries", 100000}});

    // Another tenant reported by two clusters: the lowest cluster_id counts. 1048575 bytes of traffic bill nothing.
    dbs_.Tenant("cust-solo", "solo");
    // The row of cluster 9 goes in first and holds the larger value, so taking the first inserted
    // row, the maximum or the sum would all bill more than the expected 2.
    dbs_.Count("cust-solo_solo", {{"disk_space_MB", 999999}}, 9);
    dbs_.Count("cust-solo_solo", {{"disk_space_MB", 2048}, {"net_io", 1048575}}, 4);

    // Below one unit everywhere, and no counters at all: empty lists, refused without reaching the service.
    dbs_.Tenant("cust-tiny", "tiny");
    dbs_.Count("cust-tiny_tiny", {{"disk_space_MB", 1023}, {"txns_committed", 999}});
    dbs_.Tenant("cust-none", "none");

    // A removed main tenant is not billed.
    auto gone = dbs_.Tenant("cust-gone", "gone");
    // These 4096 MB are well above one unit, so billing this tenant would show up as a third
    // batch.
    dbs_.Count("cust-gone_gone", {{"disk_space_MB", 4096}});
    dbs_.SoftDelete(gone);

    std::string err;
    auto r = Run(&err);
    // The run as a whole succeeds even though two tenants are refused along the way; those
    // refusals appear only in the captured output.
    ASSERT_TRUE(r) << r.error().message;

    auto batches = Batches();
    // Four main tenants are live, but only two have something to bill. The batch count is asserted
    // because the lines below index both entries.
    ASSERT_EQ(batches.size(), 2u) << err;
    using Q = std::vector<std::pair<std::string, std::int64_t>>;
    // The comparison covers order as well as values, so the dimensions must be sent in this
    // sequence.
    EXPECT_EQ(Records(batches[0], "cust-acme"), (Q{{"disk_space_MB", 2},
                                                   {"txns_committed", 1},
                                                   {"write_rows", 1},
                                                   {"queries", 1},
                                                   {"scanned_rows", 1},
                                                   {"txn_write_size", 1},
                                                   {"net_io", 1}}));
    // 2048 MB bill 2 units. The net_io total is below one unit and is left out of the list instead
    // of being sent with quantity 0.
    EXPECT_EQ(Records(batches[1], "cust-solo"), (Q{{"disk_space_MB", 2}}));
    // Equal timestamps are allowed, since two tenants can be handled within the same clock
    // reading.
    EXPECT_LE(batches[0]["UsageRecords"][0]["Timestamp"].get<double>(),
              batches[1]["UsageRecords"][0]["Timestamp"].get<double>());

    // Every tenant's list, its answer or refusal, on standard error.
    EXPECT_NE(err.find("\"CustomerIdentifier\":\"cust-acme\",\"Dimension\":\"disk_space_MB\",\"Quantity\":2"),
              std::string::npos)
        << err;
    // One identifier per accepted record: seven for cust-acme and one for cust-solo.
    EXPECT_EQ(Count(err, "\"MeteringRecordId\""), 8u) << err;
    // The two empty lists are those of cust-tiny and cust-none, and each is followed by its own
    // refusal.
    EXPECT_EQ(Count(err, "[]\n"), 2u) << err;
    EXPECT_EQ(Count(err, "missing required field UsageRecords"), 2u) << err;
    EXPECT_EQ(err.find("cust-gone"), std::string::npos) << err;
}

// The scripted refusal is used up by the first tenant's batch. The second tenant is then sent and
// accepted, and the run still returns success.
TEST_F(Metering, ARefusedTenantDoesNotStopTheRun) {
    dbs_.Tenant("cust-a", "a");
    dbs_.Count("cust-a_a", {{"queries", 300000}});
    dbs_.Tenant("cust-b", "b");
    dbs_.Count("cust-b_b", {{"queries", 100000}});
    Script("AWSMPMeteringService.BatchMeterUsage", 400,
           {{"__type", "com.amazonaws.marketplace.metering#CustomerNotEntitledException"},
            {"message", "Customer is not entitled to the product"}});

    std::string err;
    auto r = Run(&err);
    ASSERT_TRUE(r) << r.error().message;
    auto batches = Batches();
    ASSERT_EQ(batches.size(), 2u);
    // 300000 queries bill 3 units and 100000 bill 1, so the two batches can be told apart by
    // quantity as well as by customer.
    EXPECT_EQ(Records(batches[0], "cust-a"), (std::vector<std::pair<std::string, std::int64_t>>{{"queries", 3}}));
    EXPECT_EQ(Records(batches[1], "cust-b"), (std::vector<std::pair<std::string, std::int64_t>>{{"queries", 1}}));
    EXPECT_NE(err.find("Customer is not entitled to the product"), std::string::npos) << err;
    // Only cust-b's single record was accepted; cust-a's refusal carries no identifier.
    EXPECT_EQ(Count(err, "\"MeteringRecordId\""), 1u) << err;
}

// SetDatabaseList replaces the whole list, so each half of the test leaves out exactly one of the
// two databases. Either gap raises DbNoInit, although a billable tenant exists.
TEST_F(Metering, AMissingMetadataDatabaseEndsTheRunBeforeAnythingIsSent) {
    dbs_.Tenant("cust-a", "a");
    dbs_.Count("cust-a_a", {{"queries", 300000}});
    global::SetDatabaseList({{"varnok_dba_tools_db", dbs_.tools}});
    EXPECT_THROW((void)service::customer::UserConsumptionService(global::Facilities()).GetUserConsumptionToWas(), global::DbNoInit);
    global::SetDatabaseList({{"varnok_metadata_db", dbs_.meta}});
    EXPECT_THROW((void)service::customer::UserConsumptionService(global::Facilities()).GetUserConsumptionToWas(), global::DbNoInit);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(Metering, AClientThatCannotBeSetUpIsTheError) {
    dbs_.Tenant("cust-a", "a");
    dbs_.Count("cust-a_a", {{"queries", 300000}});
    setenv("AWS_ENDPOINT_URL", "ftp://127.0.0.1:1", 1);
    std::string err;
    auto r = Run(&err);
    // The address is put back before the first ASSERT, because a failed ASSERT leaves the test at
    // once and the suite sets the environment only at its start.
    setenv("AWS_ENDPOINT_URL", AwsPeer().url().c_str(), 1);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("AWS_ENDPOINT_URL"), std::string::npos) << r.error().message;
    EXPECT_TRUE(Requests().empty());
}

// Unlike billing, the list does not reduce a name to one cluster: both rows of cust-a_a are
// returned, and no tenant has to exist for them.
TEST_F(Metering, TheCounterListHoldsEveryRow) {
    dbs_.Count("cust-a_a", {{"queries", 1}}, 2);
    dbs_.Count("cust-a_a", {{"queries", 2}}, 1);
    dbs_.Count("cust-b_b", {{"net_io", 3}}, 5);
    auto r = service::customer::UserConsumptionService(global::Facilities()).GetUserConsumptionInfoList();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->total, 3);
    ASSERT_EQ(r->list.size(), 3u);
    std::int64_t queries = 0, net = 0;
    // Sums are compared because the order of the rows is not part of the check: queries give 1 + 2
    // = 3 and net_io gives 3.
    for (const auto& row : r->list) queries += row.Queries, net += row.NetIo;
    EXPECT_EQ(queries, 3);
    EXPECT_EQ(net, 3);
}

// Reuses the metering set-up for the queue side of the same service, which reports on standard
// output instead of standard error.
class QueueDrain : public Metering {
protected:
    utils::Result<void> Drain(std::string* out) {
        testing::internal::CaptureStdout();
        auto r = service::customer::UserConsumptionService(global::Facilities()).UserSqsMessage();
        *out = testsupport::CapturedStdout();
        return r;
    }
};

// Each call handles at most one message, so two messages take two calls. A third call finds the
// queue empty, prints nothing and still counts as success.
TEST_F(QueueDrain, OneMessageAtATimeIsPrintedAndDeleted) {
    Enqueue("{\"action\":\"subscribe-success\",\"customer-identifier\":\"cust-a\"}");
    Enqueue("second notification");

    std::string out;
    ASSERT_TRUE(Drain(&out));
    EXPECT_EQ(out, "接收到消息： {\"action\":\"subscribe-success\",\"customer-identifier\":\"cust-a\"}\n消息已删除\n");
    ASSERT_TRUE(Drain(&out));
    EXPECT_EQ(out, "接收到消息： second notification\n消息已删除\n");
    ASSERT_TRUE(Drain(&out));  // nothing left
    EXPECT_EQ(out, "");

    json receives = Requests("AmazonSQS.ReceiveMessage");
    json deletes = Requests("AmazonSQS.DeleteMessage");
    // Three calls make three receives but only two deletes, since the empty answer leaves nothing
    // to delete.
    ASSERT_EQ(receives.size(), 3u);
    ASSERT_EQ(deletes.size(), 2u);
    for (const auto& r : receives) {
        EXPECT_TRUE(r["verified"].get<bool>());
        EXPECT_EQ(r["scope"]["service"], "sqs");
        // Only the queue address: the queue's own defaults apply.
        EXPECT_EQ(json::parse(r["body"].get<std::string>()), json({{"QueueUrl", kQueueUrl}}));
    }
    for (const auto& d : deletes) {
        EXPECT_TRUE(d["verified"].get<bool>());
        json body = json::parse(d["body"].get<std::string>());
        EXPECT_EQ(body["QueueUrl"], kQueueUrl);
        // rfind with position 0 can match only at the start, which makes it a prefix test; the
        // rest of the handle is left open.
        EXPECT_EQ(body["ReceiptHandle"].get<std::string>().rfind("rh-", 0), 0u);
    }
}

// Covers a failed receive, a failed delete and a missing queue address in turn. Every one is both
// printed and returned as the error.
TEST_F(QueueDrain, FailuresArePrintedAndReturned) {
    std::string out;
    Script("AmazonSQS.ReceiveMessage", 400,
           {{"__type", "com.amazonaws.sqs#QueueDoesNotExist"}, {"message", "The specified queue does not exist."}});
    auto r = Drain(&out);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("The specified queue does not exist."), std::string::npos);
    EXPECT_EQ(out.rfind("无法接收消息 ", 0), 0u) << out;

    Enqueue("kept");
    Script("AmazonSQS.DeleteMessage", 400,
           {{"__type", "com.amazonaws.sqs#ReceiptHandleIsInvalid"}, {"message", "The receipt handle is invalid."}});
    r = Drain(&out);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("The receipt handle is invalid."), std::string::npos);
    // The message is printed before its delete is tried, so its text comes out even when the
    // delete fails, and the success line must then be absent.
    EXPECT_EQ(out.rfind("接收到消息： kept\n无法删除消息 ", 0), 0u) << out;
    EXPECT_EQ(out.find("消息已删除"), std::string::npos) << out;

    // A missing address is reported with the same prefix as a failed receive, and the returned
    // error names the setting to fill in. SetUp restores the address for the next test.
    global::UpdateConfig([](config::Server& s) { s.saas.sqs_queue_url.clear(); });
    r = Drain(&out);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("saas.sqs-queue-url"), std::string::npos);
    EXPECT_EQ(out.rfind("无法接收消息 ", 0), 0u) << out;
}

}  // namespace
