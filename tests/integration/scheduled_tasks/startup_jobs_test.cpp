// The start-up scheduling in the real server binary: clean-up and metering jobs per timer.detail entry on one seconds
// schedule, their printed lines, and a metering job that meets "db no init" at every run without ending the process.
#include "initialize/timer.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "integration/server/server_fixture.h"
#include "integration/tenant_records/tenant_fixture.h"
#include "platform/sql/sql.h"

namespace {

using namespace std::chrono_literals;
using srvtest::Count;
using srvtest::Output;
using srvtest::Q;

std::string MysqlBlock(const std::string& db) {
    using testsupport::RequireEnv;
    return "{path: " + Q(RequireEnv("MYSQL_HOST")) + ", port: " + Q(RequireEnv("MYSQL_PORT")) +
           ", config: \"charset=utf8mb4&parseTime=True&loc=Local\", db-name: " + Q(db) +
           ", username: " + Q(RequireEnv("MYSQL_USER")) + ", password: " + Q(RequireEnv("MYSQL_PASSWORD")) +
           ", engine: InnoDB, max-idle-conns: 2, max-open-conns: 10, log-mode: silent, log-zap: false}";
}

// Polls until `pred` holds; the limit only keeps a broken server from hanging the suite.
template <class P>
bool Eventually(P pred, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return pred();
}

class StartupJobs : public ::testing::Test {
protected:
    StartupJobs() : scratch_(sql::Dialect::MySQL, "timer") {
        db_ = scratch_.Open();
        db_->Exec(
            "CREATE TABLE old_rows (id BIGINT AUTO_INCREMENT PRIMARY KEY, note VARCHAR(32), created_at DATETIME(3))");
        AddRows();
    }
    void AddRows() {
        db_->Exec("INSERT INTO old_rows (note, created_at) VALUES (?, ?), (?, ?)", "old", sql::Now() - 2h, "new",
                  sql::Now());
    }
    std::int64_t Rows(const std::string& note) {
        return db_->Raw("SELECT COUNT(*) FROM old_rows WHERE note = ?", note).i64(0, 0).value_or(-1);
    }

    tenanttest::ScratchDb scratch_;
    std::shared_ptr<sql::Database> db_;
};

TEST_F(StartupJobs, CleanUpAndMeteringRunOnTheSecondsScheduleAndFailuresNeverEndTheProcess) {
    srvtest::ServerDir dir({
        {"mysql", MysqlBlock(scratch_.name())},
        {"timer",
         "{start: true, spec: \"* * * * * *\", with_seconds: true, detail: ["
         "{tableName: old_rows, compareField: created_at, interval: 1h},"
         "{tableName: missing_rows, compareField: created_at, interval: 1h}]}"},
    });
    auto server = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*server)) << Output(*server) << dir.AllLogs();

    // The clean-up job deletes the old row and keeps the new one, run after run.
    ASSERT_TRUE(Eventually([&] { return Rows("old") == 0; })) << Output(*server);
    EXPECT_EQ(Rows("new"), 1);
    AddRows();
    ASSERT_TRUE(Eventually([&] { return Rows("old") == 0; })) << Output(*server);
    EXPECT_EQ(Rows("new"), 2);

    // The entry for a table that does not exist fails at every run with the database's error.
    EXPECT_TRUE(Eventually([&] { return Count(server->Stdout(), "timer error: ") >= 2; })) << Output(*server);
    EXPECT_NE(server->Stdout().find("missing_rows"), std::string::npos);
    // The delete is written to the SQL log although its level is silent.
    EXPECT_TRUE(Eventually([&] {
        return server->Stdout().find("DELETE FROM `old_rows` WHERE `created_at` < ?") != std::string::npos;
    })) << Output(*server);

    // Without a database list every metering run meets "db no init": logged, and the process goes on serving.
    EXPECT_TRUE(Eventually([&] { return Count(dir.Log("error"), "db no init") >= 4; })) << dir.AllLogs();
    EXPECT_NE(dir.Log("error").find("AWS GetUserConsumptionToWas"), std::string::npos) << dir.Log("error");
    EXPECT_TRUE(server->Running()) << Output(*server);
    EXPECT_EQ(srvtest::Get(dir.Url("/base/nothing-here")).status, 404);
    EXPECT_EQ(server->Stdout().find("add timer error:"), std::string::npos) << Output(*server);

    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(60s), 0) << Output(*server);
}

TEST_F(StartupJobs, AFiveFieldScheduleWithTheSecondsOptionFailsForEveryJob) {
    srvtest::ServerDir dir({
        {"mysql", MysqlBlock(scratch_.name())},
        {"timer",
         "{start: true, spec: \"* * * * *\", with_seconds: true, detail: ["
         "{tableName: old_rows, compareField: created_at, interval: 1h},"
         "{tableName: old_rows, compareField: created_at, interval: 2h}]}"},
    });
    auto server = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*server)) << Output(*server) << dir.AllLogs();
    // Two clean-up jobs and the one metering job.
    const std::string line = "add timer error: expected exactly 6 fields, found 5";
    ASSERT_TRUE(Eventually([&] { return Count(server->Stdout(), line) == 3; })) << Output(*server);
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(60s), 0) << Output(*server);
    EXPECT_EQ(Count(server->Stdout(), line), 3u);
    EXPECT_EQ(Rows("old"), 1);
}

// A schedule that fires once, a few seconds from now (local time, as the scheduler reads it).
std::string OnceSoon(std::chrono::seconds ahead) {
    const std::time_t at = std::time(nullptr) + ahead.count();
    std::tm tm{};
    localtime_r(&at, &tm);
    return std::to_string(tm.tm_sec) + " " + std::to_string(tm.tm_min) + " " + std::to_string(tm.tm_hour) + " " +
           std::to_string(tm.tm_mday) + " " + std::to_string(tm.tm_mon + 1) + " *";
}

TEST_F(StartupJobs, EachEntryCleansUpOnceAndMeteringRunsOnceAtAScheduledTime) {
    srvtest::ServerDir dir({
        {"mysql", MysqlBlock(scratch_.name())},
        {"timer",
         "{start: true, spec: " + Q(OnceSoon(10s)) + ", with_seconds: true, detail: ["
         "{tableName: old_rows, compareField: created_at, interval: 1h},"
         "{tableName: old_rows, compareField: created_at, interval: 30m}]}"},
    });
    auto server = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*server)) << Output(*server) << dir.AllLogs();
    const std::string del = "DELETE FROM `old_rows` WHERE `created_at` < ?";
    // Every job of the one scheduled time has run: two deletes, and the metering run that meets "db no init".
    ASSERT_TRUE(Eventually([&] {
        return Count(server->Stdout(), del) == 2 && Count(dir.Log("error"), "AWS GetUserConsumptionToWas") >= 1;
    })) << Output(*server) << dir.AllLogs();
    // Runs of one time start together; a second metering job would have started with the first.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(Count(dir.Log("error"), "AWS GetUserConsumptionToWas"), 1u) << dir.Log("error");
    EXPECT_EQ(Count(server->Stdout(), del), 2u) << Output(*server);
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(60s), 0) << Output(*server);
}

TEST_F(StartupJobs, NothingIsScheduledUnlessStarted) {
    srvtest::ServerDir dir({
        {"mysql", MysqlBlock(scratch_.name())},
        {"timer",
         "{start: false, spec: \"* * * * * *\", with_seconds: true, detail: ["
         "{tableName: old_rows, compareField: created_at, interval: 1h}]}"},
    });
    auto server = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*server)) << Output(*server) << dir.AllLogs();
    // Several activations of the schedule pass.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(Rows("old"), 1);
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(60s), 0) << Output(*server);
    EXPECT_EQ(server->Stdout().find("DELETE FROM"), std::string::npos) << Output(*server);
    EXPECT_EQ(dir.Log("error").find("db no init"), std::string::npos);
}

}  // namespace
