// The console's system page through the real binary: the configuration read and written back through the file,
// the host's statistics, and the self-restart.
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "integration/console_access/console_fixture.h"
#include "model/system/sys_operation_record.h"
#include "platform/sql/database.h"
#include "platform/sql/migrator.h"

namespace {

using namespace consoletest;

// A file that cannot be opened reads as empty text, so it shows up as a failed search in the tests
// rather than as an error here.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// All tests share one running server, so their order counts. The first expects to be the only one
// so far to have asked for the configuration, and the last ends the process that child_ stands
// for. A new test belongs between them.
class SystemPage : public testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = new ScratchDb(Kind::Postgres);
        // Planted so the first test has a known password to look for in the audit record. The
        // inner quotes belong to the YAML value.
        dir_ = new ServerDir(Primary(*db_, {{"mysql.password", "\"mysql-secret-pw\""}}));
        auto handle = db_->Open();
        sql::AutoMigrate<model::system::SysOperationRecord>(*handle);
        handle->Close();
        std::vector<RoleRule> rules;
        for (const char* path : {"/system/getSystemConfig", "/system/setSystemConfig", "/system/getServerInfo",
                                 "/system/reloadSystem"}) {
            rules.push_back({"888", path, "POST"});
        }
        // Null when the server did not start; SetUp then fails each test before it can use the
        // pointer.
        child_ = StartWithRules(*dir_, *db_, rules).release();
    }
    static void TearDownTestSuite() {
        delete child_;
        delete dir_;
        delete db_;
        child_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(child_, nullptr); }

    static ScratchDb* db_;
    static ServerDir* dir_;
    static testsupport::Child* child_;
};
ScratchDb* SystemPage::db_ = nullptr;
ServerDir* SystemPage::dir_ = nullptr;
testsupport::Child* SystemPage::child_ = nullptr;

TEST_F(SystemPage, TheConfigurationIsAnsweredWholeAndAuditedWithoutItsSecrets) {
    Reply r = Call(*dir_, "POST", "/system/getSystemConfig", Token({}));
    ASSERT_EQ(r.body["code"], 0) << r.http.body;
    const auto& config = r.body["data"]["config"];
    EXPECT_EQ(config["jwt"]["signing-key"], "******");
    EXPECT_EQ(config["jwt"]["expires-time"], "7d");
    EXPECT_EQ(config["mysql"]["password"], "******");
    // A JSON string never equals a number, so this also fails if the port were answered as text.
    EXPECT_EQ(config["system"]["addr"], dir_->port()) << "numbers stay numbers";
    EXPECT_EQ(config["system"]["use-multipoint"], false);
    EXPECT_TRUE(config["db-list"].is_array());

    auto stored = db_->Column("SELECT resp FROM sys_operation_records WHERE path = '/system/getSystemConfig'");
    // Exactly one row, because this test is the first to call the route. Another call before it
    // would break the count.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].find(kKey), std::string::npos) << stored[0];
    EXPECT_EQ(stored[0].find("mysql-secret-pw"), std::string::npos) << stored[0];
    // The stored answer must parse, so it was neither cut nor damaged by the masking.
    auto audited = nlohmann::json::parse(stored[0]);
    EXPECT_EQ(audited["data"]["config"]["jwt"]["signing-key"], "******");
    EXPECT_EQ(audited["data"]["config"]["jwt"]["issuer"], "test-issuer");
}

TEST_F(SystemPage, AWrittenConfigurationReachesTheFileAndTheRunningProcess) {
    Reply got = Call(*dir_, "POST", "/system/getSystemConfig", Token({}));
    // Taken from the answer, so the secrets in it are masks when they go back to the server.
    nlohmann::json config = got.body["data"]["config"];
    config["jwt"]["issuer"] = "issuer-from-the-page";
    config["captcha"]["key-long"] = 6;
    Reply set = Call(*dir_, "POST", "/system/setSystemConfig", Token({}), nlohmann::json{{"config", config}}.dump());
    ASSERT_EQ(set.body["code"], 0) << set.http.body;
    EXPECT_EQ(set.body["msg"], "Set successfully");
    const std::string file = ReadFile(dir_->path() / "config.yaml");
    EXPECT_NE(file.find("issuer-from-the-page"), std::string::npos) << file;

    // The watcher brings the process up to date.
    nlohmann::json now;
    // The file is already written when the call returns, but the process takes the change up on
    // its own time. Up to 100 tries with 50 ms between them allow about 5 seconds, and now keeps
    // the last answer for the checks after the loop.
    for (int i = 0; i < 100; ++i) {
        now = Call(*dir_, "POST", "/system/getSystemConfig", Token({})).body["data"]["config"];
        if (now["jwt"]["issuer"] == "issuer-from-the-page") break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(now["jwt"]["issuer"], "issuer-from-the-page");
    EXPECT_EQ(now["captcha"]["key-long"], 6);

    // A page that sends one section leaves the others as they are.
    Reply partial = Call(*dir_, "POST", "/system/setSystemConfig", Token({}),
                         R"({"config":{"captcha":{"key-long":5}}})");
    ASSERT_EQ(partial.body["code"], 0) << partial.http.body;
    // Read after the partial write, this text is also the reference for the refused call below.
    const std::string after = ReadFile(dir_->path() / "config.yaml");
    EXPECT_NE(after.find("issuer-from-the-page"), std::string::npos) << after;
    EXPECT_NE(after.find(kKey), std::string::npos) << "the signing key is kept";

    // A value of the wrong type is refused and nothing is written.
    Reply wrong = Call(*dir_, "POST", "/system/setSystemConfig", Token({}), R"({"config":{"system":{"addr":"x"}}})");
    // The port is a number, so "x" cannot be taken. The file is then compared as a whole, so even
    // a partial write would be seen.
    EXPECT_EQ(wrong.body["code"], 7) << wrong.http.body;
    EXPECT_EQ(ReadFile(dir_->path() / "config.yaml"), after);
    // An unfinished JSON text gets the same code 7 as a bad value.
    Reply broken = Call(*dir_, "POST", "/system/setSystemConfig", Token({}), "{");
    EXPECT_EQ(broken.body["code"], 7) << broken.http.body;
}

TEST_F(SystemPage, HostStatisticsDescribeThisMachine) {
    Reply r = Call(*dir_, "POST", "/system/getServerInfo", Token({}));
    ASSERT_EQ(r.body["code"], 0) << r.http.body;
    const auto& s = r.body["data"]["server"];
    EXPECT_EQ(s["os"]["goos"], "linux");
    EXPECT_GE(s["os"]["numCpu"].get<int>(), 1);
    EXPECT_GE(s["os"]["numGoroutine"].get<int>(), 2) << "the server runs several threads";
    // One load figure is expected for each processor that is online. The server runs on the same
    // host as the test, so sysconf gives the matching number.
    EXPECT_EQ(s["cpu"]["cpus"].size(), static_cast<std::size_t>(sysconf(_SC_NPROCESSORS_ONLN)));
    for (const auto& p : s["cpu"]["cpus"]) {
        EXPECT_GE(p.get<double>(), 0.0);
        EXPECT_LE(p.get<double>(), 100.0);
    }
    EXPECT_GE(s["cpu"]["cores"].get<int>(), 1);
    EXPECT_GT(s["ram"]["totalMb"].get<long long>(), 0);
    EXPECT_LE(s["ram"]["usedMb"].get<long long>(), s["ram"]["totalMb"].get<long long>());

    struct statvfs root {};
    ASSERT_EQ(statvfs("/", &root), 0);
    // Blocks times fragment size, cut to whole megabytes: 26214400 blocks of 4096 bytes make
    // 102400 MB. The gigabytes below come from that already cut number, here 100.
    const long long total_mb = static_cast<long long>(root.f_blocks) * root.f_frsize / 1048576;
    EXPECT_EQ(s["disk"]["totalMb"].get<long long>(), total_mb) << "the disk of \"/\"";
    EXPECT_EQ(s["disk"]["totalGb"].get<long long>(), total_mb / 1024);
    EXPECT_LE(s["disk"]["usedPercent"].get<int>(), 100);
}

// Last: the server restarts.
TEST_F(SystemPage, ReloadRestartsTheServerGracefully) {
    Reply r = Call(*dir_, "POST", "/system/reloadSystem", Token({}));
    ASSERT_EQ(r.body["code"], 0) << r.http.body;
    EXPECT_EQ(r.body["msg"], "System restarted successfully");
    // A successor announces itself on the inherited standard output, then the old process drains and exits 0.
    const std::string address = "address->:" + std::to_string(dir_->port());
    // The first address line is from the original process, so the second one marks the successor.
    // The loop sleeps 10 ms at a time and gives up after about 15 seconds.
    bool successor = false;
    for (int i = 0; i < 1500 && !successor; ++i) {
        successor = srvtest::Count(child_->Stdout(), address) >= 2;
        if (!successor) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(successor) << Output(*child_);
    // Waiting for the old process to end comes before the final call, so the answer to that call
    // can only come from the successor on the same port.
    EXPECT_EQ(child_->Wait(30s), 0) << Output(*child_);
    EXPECT_EQ(Call(*dir_, "POST", "/system/getServerInfo", Token({})).body["code"], 0) << "the successor serves";
}

}  // namespace
