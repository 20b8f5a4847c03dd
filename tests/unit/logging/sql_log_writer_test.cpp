/*
 * Checks where SqlLogWriter::Printf sends a line: to the global logger or, in a plain form of its
 * own, to standard output. The choice rests on the database type and on that database's log_zap
 * flag, both taken from the global configuration. Each test stores its settings before it prints
 * and puts a default configuration back at the end.
 */
#include "initialize/internal/sql_log_writer.h"

#include <gtest/gtest.h>

#include "core/logger.h"
#include "global/global.h"
#include "log_test_util.h"
#include "support/process.h"
#include "support/captured_stdout.h"

namespace {

using logtest::Local;

// Routes a line with the given primary database settings through a real logger into a temporary folder and
// reports where it went.
TEST(SqlLogWriter, RoutesEachLineByThePrimaryDatabaseSettings) {
    logtest::UseTestZone();
    testsupport::TempDir tmp;
    const auto when = Local(2024, 3, 5, 14, 7, 9, 123);
    // Only the flag of the selected database counts: "mysql" with just the pgsql flag goes to
    // standard output. So does any type other than the two exact lower-case names, even with both
    // flags set.
    const struct {
        const char* db_type;
        bool mysql_log_zap;
        bool pgsql_log_zap;
        bool to_log;
    } cases[] = {
        {"mysql", true, false, true},  {"mysql", false, true, false}, {"pgsql", false, true, true},
        {"pgsql", true, false, false}, {"", true, true, false},       {"oracle", true, true, false},
        {"MYSQL", true, true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A new folder for each case (log0, log1 and so on), so no case can read a line that an
        // earlier one logged.
        const std::string dir = (tmp.path() / ("log" + std::to_string(n++))).string();
        auto cfg = std::make_shared<config::Server>();
        cfg->zap.level = "info";
        cfg->zap.format = "json";
        cfg->zap.director = dir;
        cfg->system.db_type = c.db_type;
        cfg->mysql.log_zap = c.mysql_log_zap;
        cfg->pgsql.log_zap = c.pgsql_log_zap;
        global::StoreConfig(cfg);
        testing::internal::CaptureStdout();
        // Must follow StoreConfig, because BuildLogger takes level, format and director from
        // there.
        global::SetLog(core::BuildLogger([when] { return when; }));
        testsupport::CapturedStdout();

        initialize::internal::SqlLogWriter writer([when] { return when; });
        testing::internal::CaptureStdout();
        writer.Printf("[1.2ms] [rows:1] SELECT 1");
        const std::string printed = testsupport::CapturedStdout();
        // ReadFile gives an empty string for a file that does not exist, which is what the cases
        // that bypass the logger expect.
        const std::string logged = logtest::ReadFile(dir + "/2024-03-05/info.log");
        SCOPED_TRACE(std::string(c.db_type) + " " + std::to_string(c.mysql_log_zap) + std::to_string(c.pgsql_log_zap));
        if (c.to_log) {
            EXPECT_EQ(printed, "");
            EXPECT_EQ(logged,
                      "{\"time\":\"2024/03/05 - 14:07:09.123\",\"level\":\"info\","
                      "\"message\":\"[1.2ms] [rows:1] SELECT 1\\n\"}\n");
        } else {
            // This form starts with a line break and stops at whole seconds, so the 123 ms are not
            // shown. The missing newline at the end is added.
            EXPECT_EQ(printed, "\r\n2024/03/05 14:07:09 [1.2ms] [rows:1] SELECT 1\n");
            EXPECT_EQ(logged, "");
        }
    }
    global::StoreConfig(std::make_shared<const config::Server>());
}

TEST(SqlLogWriter, FollowsAConfigurationChangeAtOnce) {
    logtest::UseTestZone();
    const auto when = Local(2024, 3, 5, 14, 7, 9);
    auto cfg = std::make_shared<config::Server>();
    cfg->system.db_type = "pgsql";
    global::StoreConfig(cfg);
    // One writer serves all three lines, so the changes between them take effect only if Printf
    // looks at the configuration on each call.
    initialize::internal::SqlLogWriter writer([when] { return when; });
    testing::internal::CaptureStdout();
    writer.Printf("first\n");
    global::UpdateConfig([](config::Server& s) { s.pgsql.log_zap = true; });
    // Goes to the global logger, which this test does not set; what is checked is that the line
    // stays off standard output.
    writer.Printf("second");
    global::UpdateConfig([](config::Server& s) { s.pgsql.log_zap = false; });
    writer.Printf("third");
    EXPECT_EQ(testsupport::CapturedStdout(), "\r\n2024/03/05 14:07:09 first\n\r\n2024/03/05 14:07:09 third\n");
    global::StoreConfig(std::make_shared<const config::Server>());
}

}  // namespace
