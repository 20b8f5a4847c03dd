/*
 * Checks the exact text a log entry becomes, first in pieces and then as whole lines. The
 * timestamp and level tests call AppendTimestamp and EncodeLevel on their own; the layout tests
 * hand AppendEntry a LogLayout, a fixed local time and a caller, and compare the complete line
 * with its closing newline. The expected wall-clock text relies on the time zone that the fixture
 * sets before each test, because logtest::Local converts through it.
 */
#include "core/internal/log_layout.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/internal/source_path.h"
#include "log_test_util.h"

namespace {

using core::internal::AppendEntry;
using core::internal::AppendTimestamp;
using core::internal::EncodeLevel;
using core::internal::LogLayout;
using core::internal::SourcePath;
using logging::Field;
using logging::Level;

LogLayout Layout(std::string prefix, config::LevelEncoder encoder, bool show_caller) {
    return LogLayout{.json = false, .prefix = std::move(prefix), .level_encoder = encoder, .show_caller = show_caller};
}

class LogLayoutTest : public ::testing::Test {
protected:
    // TZ belongs to the whole process and is not put back afterwards. Setting it before each test
    // keeps the results independent of the order in which tests run.
    void SetUp() override { logtest::UseTestZone(); }
};

TEST_F(LogLayoutTest, TimestampIsPrefixAndLocalTimeWithMilliseconds) {
    // The prefix is joined to the date with no separator, so "p " brings its own blank.
    // Milliseconds are padded to three digits: 7 becomes ".007".
    const struct {
        const char* prefix;
        std::chrono::system_clock::time_point when;
        const char* text;
    } cases[] = {
        {"[SRV]", logtest::Local(2024, 3, 5, 14, 7, 9, 123), "[SRV]2024/03/05 - 14:07:09.123"},
        {"", logtest::Local(2024, 3, 5, 14, 7, 9, 123), "2024/03/05 - 14:07:09.123"},
        {"", logtest::Local(2024, 12, 31, 0, 0, 0, 7), "2024/12/31 - 00:00:00.007"},
        {"p ", logtest::Local(1999, 1, 2, 23, 59, 59, 999), "p 1999/01/02 - 23:59:59.999"},
    };
    for (const auto& c : cases) {
        std::string out;
        AppendTimestamp(out, c.prefix, c.when);
        EXPECT_EQ(out, c.text);
    }
}

TEST_F(LogLayoutTest, LevelEncoders) {
    using config::LevelEncoder;
    EXPECT_EQ(EncodeLevel(Level::Warn, LevelEncoder::Lowercase), "warn");
    EXPECT_EQ(EncodeLevel(Level::DPanic, LevelEncoder::Capital), "DPANIC");
    // The colour encoders wrap the name in an ANSI escape (34 blue, 31 red, 35 magenta, 33 yellow)
    // and end with the reset code, so the text after the level keeps the terminal's own colour.
    EXPECT_EQ(EncodeLevel(Level::Info, LevelEncoder::LowercaseColor), "\x1b[34minfo\x1b[0m");
    EXPECT_EQ(EncodeLevel(Level::Error, LevelEncoder::CapitalColor), "\x1b[31mERROR\x1b[0m");
    EXPECT_EQ(EncodeLevel(Level::Debug, LevelEncoder::CapitalColor), "\x1b[35mDEBUG\x1b[0m");
    EXPECT_EQ(EncodeLevel(Level::Warn, LevelEncoder::LowercaseColor), "\x1b[33mwarn\x1b[0m");
}

TEST_F(LogLayoutTest, JsonLayoutKeysInOrderWithTypedFields) {
    LogLayout layout{
        .json = true, .prefix = "[SRV]", .level_encoder = config::LevelEncoder::Capital, .show_caller = true};
    // One field for each kind of value, since each has its own JSON form: numbers and booleans
    // stand bare, a null pointer becomes null, and a duration is written in seconds, so 1500 ms
    // gives 1.5.
    const Field fields[] = {
        Field("error", "bad \"input\" <x>"),
        Field("count", -3),
        Field("size", 42u),
        Field("ratio", 0.25),
        Field("ok", true),
        Field("none", nullptr),
        Field("took", std::chrono::milliseconds(1500)),
    };
    // Captured once and reused, because a second current() would carry a different line number
    // from the one the expected text is built with.
    const auto caller = std::source_location::current();
    std::string line;
    // The newline inside the message must come out as the two characters \n; only the entry's
    // closing newline is a real one, which keeps one entry on one line.
    AppendEntry(line, layout, Level::Error, logtest::Local(2024, 3, 5, 14, 7, 9, 123), "request failed\n", fields,
                caller);
    EXPECT_EQ(line, std::string("{\"time\":\"[SRV]2024/03/05 - 14:07:09.123\",\"level\":\"ERROR\",\"caller\":\"") +
                        std::string(SourcePath(caller.file_name())) + ":" + std::to_string(caller.line()) +
                        "\",\"message\":\"request failed\\n\",\"error\":\"bad \\\"input\\\" <x>\",\"count\":-3,"
                        "\"size\":42,\"ratio\":0.25,\"ok\":true,\"none\":null,\"took\":1.5}\n");
    const std::string path(SourcePath(caller.file_name()));
    EXPECT_TRUE(path.starts_with("/")) << "the caller is the full source path: " << path;
    EXPECT_TRUE(path.ends_with("/tests/unit/logging/log_layout_test.cpp")) << path;
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

TEST_F(LogLayoutTest, JsonLayoutWithoutCallerOrFields) {
    LogLayout layout{
        .json = true, .prefix = "", .level_encoder = config::LevelEncoder::Lowercase, .show_caller = false};
    std::string line;
    // A caller is passed even though show_caller is false: the key must be missing because of the
    // layout, not for want of a value.
    AppendEntry(line, layout, Level::Info, logtest::Local(2024, 3, 5, 1, 2, 3, 4), "hi", {},
                std::source_location::current());
    EXPECT_EQ(line, "{\"time\":\"2024/03/05 - 01:02:03.004\",\"level\":\"info\",\"message\":\"hi\"}\n");
}

TEST_F(LogLayoutTest, ConsoleLayoutTabsThenFieldsAsOneObject) {
    const auto when = logtest::Local(2024, 3, 5, 14, 7, 9, 123);
    const auto caller = std::source_location::current();
    const std::string where = std::string(SourcePath(caller.file_name())) + ":" + std::to_string(caller.line());
    // Two microseconds are 0.000002 seconds, a value small enough to show that plain decimals are
    // written and not an exponent.
    const Field fields[] = {Field("address", ":8888"), Field("took", std::chrono::microseconds(2))};
    // A part that is switched off or empty leaves no empty column: without a caller the message
    // follows the level after one tab, and without fields the line ends right after the message.
    const struct {
        LogLayout layout;
        std::span<const Field> fields;
        std::string line;
    } cases[] = {
        {Layout("[SRV]", config::LevelEncoder::Lowercase, false), fields,
         "[SRV]2024/03/05 - 14:07:09.123\twarn\tserver up\t{\"address\":\":8888\",\"took\":0.000002}\n"},
        {Layout("", config::LevelEncoder::Lowercase, true),
         {},
         "2024/03/05 - 14:07:09.123\twarn\t" + where + "\tserver up\n"},
        {Layout("", config::LevelEncoder::CapitalColor, false),
         {},
         "2024/03/05 - 14:07:09.123\t\x1b[33mWARN\x1b[0m\tserver up\n"},
    };
    for (const auto& c : cases) {
        std::string line;
        AppendEntry(line, c.layout, Level::Warn, when, "server up", c.fields, caller);
        EXPECT_EQ(line, c.line);
    }
}

}  // namespace
