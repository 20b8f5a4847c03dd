/*
 * Builds real loggers from a stored configuration and checks the files, lines and console output
 * they produce. BuildLogger receives only a clock, and its settings come from the global
 * configuration, so Configure has to run before the logger is built. Entries are then logged and
 * read back from the folder tree, where the path is the director, the entry's local day and a file
 * named after its level.
 */
#include "core/logger.h"

#include <gtest/gtest.h>

#include "core/internal/source_path.h"
#include "global/global.h"
#include "log_test_util.h"
#include "support/process.h"
#include "support/captured_stdout.h"

namespace {

namespace fs = std::filesystem;
using logtest::Local;

// Gives each test its own temporary folder and a known time zone, and puts a default configuration
// back at the end, since the global one outlives the test and would still name that folder.
class BuildLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        logtest::UseTestZone();
        // Only the path is set here. The folder does not exist yet, so creating it is left to the
        // logger under test.
        dir_ = tmp_.path() / "log";
    }
    void TearDown() override { global::StoreConfig(std::make_shared<const config::Server>()); }

    // Installs a configuration whose zap section is `zap` with the director set to the test folder.
    void Configure(const std::function<void(config::Zap&)>& edit) {
        // Starts from default settings on each call, so nothing carries over from an earlier one.
        // The director is assigned after the edit and therefore wins over any value the edit gave
        // it.
        auto cfg = std::make_shared<config::Server>();
        edit(cfg->zap);
        cfg->zap.director = dir_.string();
        global::StoreConfig(cfg);
    }

    // Builds a logger whose clock stands still at `now`. Building may print, for example when the
    // folder is missing, so standard output is captured for that time and either handed to `out`
    // or dropped.
    std::shared_ptr<logging::Logger> Build(std::chrono::system_clock::time_point now, std::string* out = nullptr) {
        testing::internal::CaptureStdout();
        auto logger = core::BuildLogger([now] { return now; });
        const std::string printed = testsupport::CapturedStdout();
        if (out) *out = printed;
        return logger;
    }

    testsupport::TempDir tmp_;
    fs::path dir_;
};

TEST_F(BuildLoggerTest, WarnLevelWritesEachEntryOnlyToItsOwnLevelFile) {
    Configure([](config::Zap& z) { z.level = "warn"; });
    auto logger = Build(Local(2024, 3, 5, 14, 7, 9, 123));
    EXPECT_FALSE(logger->Enabled(logging::Level::Debug));
    EXPECT_FALSE(logger->Enabled(logging::Level::Info));
    EXPECT_TRUE(logger->Enabled(logging::Level::Warn));
    EXPECT_TRUE(logger->Enabled(logging::Level::Fatal));
    logger->Info("dropped");
    logger->Warn("disk nearly full");
    logger->Error("request failed", {{"error", "boom"}});
    // The complete list also shows what was not made: no info.log for the dropped entry, and no
    // file for an enabled level that had no entry, such as fatal.
    EXPECT_EQ(logtest::FilesUnder(dir_), (std::vector<std::string>{"2024-03-05/error.log", "2024-03-05/warn.log"}));
    EXPECT_EQ(logtest::ReadFile(dir_ / "2024-03-05/warn.log"), "2024/03/05 - 14:07:09.123\twarn\tdisk nearly full\n");
    EXPECT_EQ(logtest::ReadFile(dir_ / "2024-03-05/error.log"),
              "2024/03/05 - 14:07:09.123\terror\trequest failed\t{\"error\":\"boom\"}\n");
}

TEST_F(BuildLoggerTest, OnlyExactLowerCaseJsonSelectsTheJsonLayout) {
    const struct {
        const char* format;
        const char* line;
    } cases[] = {
        {"json", "{\"time\":\"[SRV]2024/03/05 - 14:07:09.123\",\"level\":\"INFO\",\"message\":\"up\",\"port\":8888}\n"},
        {"JSON", "[SRV]2024/03/05 - 14:07:09.123\tINFO\tup\t{\"port\":8888}\n"},
        {"console", "[SRV]2024/03/05 - 14:07:09.123\tINFO\tup\t{\"port\":8888}\n"},
    };
    for (const auto& c : cases) {
        // All cases write to the same info.log and the whole file is compared, so a line left from
        // the case before would break the next one.
        fs::remove_all(dir_);
        Configure([&](config::Zap& z) {
            z.level = "info";
            z.prefix = "[SRV]";
            z.format = c.format;
            z.encode_level = "CapitalLevelEncoder";
        });
        auto logger = Build(Local(2024, 3, 5, 14, 7, 9, 123));
        logger->Info("up", {{"port", 8888}});
        EXPECT_EQ(logtest::ReadFile(dir_ / "2024-03-05/info.log"), c.line) << c.format;
    }
}

TEST_F(BuildLoggerTest, ShowLineAddsTheCaller) {
    Configure([](config::Zap& z) {
        z.level = "debug";
        z.format = "json";
        z.show_line = true;
    });
    auto logger = Build(Local(2024, 3, 5, 14, 7, 9, 123));
    // Holds only while the logging call stands on the very next line; a line put between them
    // makes the expected caller wrong.
    const int line = __LINE__ + 1;
    logger->Debug("here");
    const std::string text = logtest::ReadFile(dir_ / "2024-03-05/debug.log");
    // The full path of this file, however the build named it.
    const std::string self(core::internal::SourcePath(__FILE__));
    EXPECT_TRUE(self.starts_with("/") && self.ends_with("/tests/unit/logging/logger_test.cpp")) << self;
    EXPECT_NE(text.find(std::string("\"caller\":\"") + self + ":" + std::to_string(line) + "\""), std::string::npos)
        << text;
}

TEST_F(BuildLoggerTest, LogInConsoleWritesTheSameLineToStandardOutputAndFile) {
    Configure([](config::Zap& z) {
        z.level = "info";
        z.log_in_console = true;
    });
    auto logger = Build(Local(2024, 3, 5, 14, 7, 9, 123));
    // A second capture, begun after Build has ended its own, so the notice about the new folder is
    // not mixed with the entry.
    testing::internal::CaptureStdout();
    logger->Info("mirrored");
    const std::string printed = testsupport::CapturedStdout();
    EXPECT_EQ(printed, "2024/03/05 - 14:07:09.123\tinfo\tmirrored\n");
    EXPECT_EQ(logtest::ReadFile(dir_ / "2024-03-05/info.log"), printed);
}

TEST_F(BuildLoggerTest, WithoutConsoleNothingReachesStandardOutput) {
    Configure([](config::Zap& z) { z.level = "info"; });
    auto logger = Build(Local(2024, 3, 5, 14, 7, 9, 123));
    testing::internal::CaptureStdout();
    logger->Info("quiet");
    EXPECT_EQ(testsupport::CapturedStdout(), "");
}

TEST_F(BuildLoggerTest, EntryAfterMidnightGoesToTheNewDay) {
    Configure([](config::Zap& z) { z.level = "info"; });
    // Shared with the clock's lambda, so the test can move the time on after the logger has been
    // built. Build copies a fixed time, which is why this test calls BuildLogger itself.
    auto now = std::make_shared<std::chrono::system_clock::time_point>(Local(2024, 3, 5, 23, 59, 59, 900));
    testing::internal::CaptureStdout();
    auto logger = core::BuildLogger([now] { return *now; });
    testsupport::CapturedStdout();
    logger->Info("late");
    *now = Local(2024, 3, 6, 0, 0, 1);
    // Logged 1.1 seconds after "late" through the same logger: the day folder follows the time of
    // each entry, not the time of building.
    logger->Info("early");
    EXPECT_EQ(logtest::ReadFile(dir_ / "2024-03-05/info.log"), "2024/03/05 - 23:59:59.900\tinfo\tlate\n");
    EXPECT_EQ(logtest::ReadFile(dir_ / "2024-03-06/info.log"), "2024/03/06 - 00:00:01.000\tinfo\tearly\n");
}

TEST_F(BuildLoggerTest, LevelIsLowerCasedAndStoredBack) {
    Configure([](config::Zap& z) { z.level = "ERROR"; });
    auto logger = Build(Local(2024, 3, 5, 14, 7, 9));
    // Read from the global configuration again, because BuildLogger stores the lower-case name
    // there: "ERROR" becomes "error".
    EXPECT_EQ(global::Config()->zap.level, "error");
    EXPECT_FALSE(logger->Enabled(logging::Level::Warn));
    EXPECT_TRUE(logger->Enabled(logging::Level::Error));
}

TEST_F(BuildLoggerTest, MissingDirectorIsAnnouncedAndCreated) {
    Configure([](config::Zap& z) { z.level = "info"; });
    std::string printed;
    Build(Local(2024, 3, 5, 14, 7, 9), &printed);
    EXPECT_EQ(printed, "create " + dir_.string() + " directory\n");
    EXPECT_TRUE(fs::is_directory(dir_));
    fs::create_directories(dir_);
    // The folder exists by now, so this build prints nothing, and `printed` is overwritten with an
    // empty string.
    Build(Local(2024, 3, 5, 14, 7, 9), &printed);
    EXPECT_EQ(printed, "") << "an existing folder is not announced";
}

TEST_F(BuildLoggerTest, WriterFailureIsReportedAndItsLevelDropped) {
    // Puts a regular file at the very path of dir_, so the folder can't be created there.
    tmp_.Write("log", "a file where the folder should be");
    Configure([](config::Zap& z) { z.level = "dpanic"; });
    std::string printed;
    auto logger = Build(Local(2024, 3, 5, 14, 7, 9), &printed);
    const std::string failure =
        "Get Write Syncer Failed err:log directory " + dir_.string() + " exists and is not a directory";
    // The failure text comes three times with no line break between, which fits one writer for
    // each level from dpanic up: dpanic, panic and fatal. The notice still comes first, since a
    // plain file does not count as an existing folder.
    EXPECT_EQ(printed, "create " + dir_.string() + " directory\n" + failure + failure + failure);
    EXPECT_FALSE(logger->Enabled(logging::Level::DPanic));
    EXPECT_FALSE(logger->Enabled(logging::Level::Fatal));
}

}  // namespace
