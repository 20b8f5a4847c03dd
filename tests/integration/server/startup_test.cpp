/*
 * These tests run the real server as a child process in a scratch directory and judge it from
 * outside, by exit status, standard streams, log files and answers on its port. The usual path is
 * to prepare the directory through ServerDir, start the child, then wait either for it to serve or
 * for it to exit, and only then read its output. Files and overrides have to be in place before
 * the start, because choosing and checking the configuration is part of what is tested. Tests over
 * many similar inputs are parameterised tables, while scenarios that need their own setup are
 * single tests.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include "app/server.h"
#include "integration/server/server_fixture.h"

namespace {

using srvtest::Output;
using srvtest::Overrides;
using srvtest::Q;
using srvtest::ServerDir;
using namespace std::chrono_literals;

// --- choosing the configuration file ----------------------------------------------------------------------------

// How a run is started and which file only it can have read: every other candidate file is absent or names a port
// nobody listens on, so serving on the fixture's port proves the choice.
struct ChoiceCase {
    // Becomes the last part of the generated test name, so it must be unique within the table and
    // made of characters GoogleTest accepts there, such as letters and digits.
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* file;  // where the fixture's configuration is written
    // Expected start of standard output, line break included, so the path is compared to its end
    // and not just as a prefix.
    const char* announcement;
};

// An empty fixture whose only job is to tie the ChoiceCase parameter to the tests; each run builds
// its own ServerDir.
class FileChoice : public testing::TestWithParam<ChoiceCase> {};

// Two independent proofs are combined: the child answers on the port that only the chosen file
// carries, and its first output names that same file. A server that announced one file but read
// another would fail the wait.
TEST_P(FileChoice, AnnouncesAndServesTheChosenFile) {
    const ChoiceCase& tc = GetParam();
    ServerDir dir;
    // Clears the default name first, so that config.yaml exists afterwards only as the chosen file
    // or as a decoy. Removing a file that isn't there is no error.
    std::filesystem::remove(dir.path() / "config.yaml");
    dir.WriteConfig({}, tc.file);
    // Decoys: readable files that would make the server listen elsewhere.
    int decoy_port = testsupport::FreePort();
    // The list must contain each file name used by the table below. For a case that picks
    // env.yaml, the other four names are written with the decoy port, so a wrong choice still
    // finds a readable file but never serves where the test waits.
    for (const char* other : {"config.yaml", "config.release.yaml", "config.test.yaml", "env.yaml", "other.yaml"}) {
        // The conversion to std::string makes this compare text; two const char pointers would be
        // compared by address.
        if (std::string(other) == tc.file) continue;
        dir.Write(other, srvtest::ConfigText(decoy_port, {}));
    }
    // Started only after the chosen file and the decoys are written, since the child picks its
    // file while starting.
    auto child = dir.Start(tc.args, tc.env);
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    // Searching backwards from position 0 can match only at position 0, so this is a starts-with
    // test; a match later in the output gives npos and fails.
    EXPECT_EQ(child->Stdout().rfind(tc.announcement, 0), 0u)
        << "first line should be the announcement" << Output(*child);
}

// Together the rows fix the precedence: a non-empty -c value, then CONFIG, then the file that
// belongs to SERVER_MODE. DashCWinsOverConfig sets both and expects other.yaml, while
// EmptyDashCFallsToConfig shows that an empty value counts as not given. An unset and an empty
// SERVER_MODE both lead to config.yaml.
INSTANTIATE_TEST_SUITE_P(Server, FileChoice,
                         testing::Values(ChoiceCase{"DashC",
                                                    {"-c", "other.yaml"},
                                                    {},
                                                    "other.yaml",
                                                    "您正在使用命令行的-c参数传递的值,config的路径为other.yaml\n"},
                                         ChoiceCase{"DashCWinsOverConfig",
                                                    {"-c", "other.yaml"},
                                                    {{"CONFIG", "env.yaml"}},
                                                    "other.yaml",
                                                    "您正在使用命令行的-c参数传递的值,config的路径为other.yaml\n"},
                                         ChoiceCase{"EmptyDashCFallsToConfig",
                                                    {"-c", ""},
                                                    {{"CONFIG", "env.yaml"}},
                                                    "env.yaml",
                                                    "您正在使用CONFIG环境变量,config的路径为env.yaml\n"},
                                         ChoiceCase{"ConfigVariable",
                                                    {},
                                                    {{"CONFIG", "env.yaml"}},
                                                    "env.yaml",
                                                    "您正在使用CONFIG环境变量,config的路径为env.yaml\n"},
                                         ChoiceCase{"DefaultDebugMode",
                                                    {},
                                                    {},
                                                    "config.yaml",
                                                    "您正在使用SERVER_MODE环境变量,config的路径为config.yaml\n"},
                                         ChoiceCase{"EmptyModeIsDebug",
                                                    {},
                                                    {{"SERVER_MODE", ""}},
                                                    "config.yaml",
                                                    "您正在使用SERVER_MODE环境变量,config的路径为config.yaml\n"},
                                         ChoiceCase{"ReleaseMode",
                                                    {},
                                                    {{"SERVER_MODE", "release"}},
                                                    "config.release.yaml",
                                                    "您正在使用SERVER_MODE环境变量,config的路径为config.release."
                                                    "yaml\n"},
                                         ChoiceCase{"TestMode",
                                                    {},
                                                    {{"SERVER_MODE", "test"}},
                                                    "config.test.yaml",
                                                    "您正在使用SERVER_MODE环境变量,config的路径为config.test.yaml\n"}),
                         [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// Runs that must end before serving: the exit status and a text the output must carry.
struct EarlyExitCase {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    // Keys changed in the configuration that ServerDir generates; they have no effect on the
    // outcome when config_text replaces that file.
    Overrides overrides;
    // Null keeps the generated file. Raw text is needed for input that is not valid YAML, which
    // key overrides could not produce.
    const char* config_text;  // replaces the generated file when set
    int status;               // -1: any non-zero status
    // Each text must occur somewhere in the two streams together; their order and the stream they
    // appear on are not checked.
    std::vector<std::string> expected;
};

// Binds EarlyExitCase to the test below, which holds all the logic; the fixture keeps no state.
class EarlyExit : public testing::TestWithParam<EarlyExitCase> {};

// One body serves both failures and the help text, because what they share is that the process
// ends by itself and never announces an address.
TEST_P(EarlyExit, EndsWithTheErrorAndStatus) {
    const EarlyExitCase& tc = GetParam();
    ServerDir dir(tc.overrides);
    // Must come after the ServerDir is built and before the start, so that this text is what the
    // child reads.
    if (tc.config_text) dir.Write("config.yaml", tc.config_text);
    auto child = dir.Start(tc.args, tc.env);
    int status = child->Wait(15s);
    // Wait gives -1 when the child has not ended in time. This has to be ruled out first, since -1
    // would otherwise satisfy the non-zero check below and a hanging server would pass.
    ASSERT_NE(status, -1) << "still running" << Output(*child);
    // Zero is an exact expectation too, which HelpIsNotAFailure relies on. Only the table's -1
    // takes the looser branch.
    if (tc.status >= 0) {
        EXPECT_EQ(status, tc.status) << Output(*child);
    } else {
        EXPECT_NE(status, 0) << Output(*child);
    }
    // The streams are joined so that a row need not say where its text is printed, as help and
    // errors may go to different places.
    const std::string all = child->Stdout() + child->Stderr();
    for (const auto& text : tc.expected) EXPECT_NE(all.find(text), std::string::npos) << text << Output(*child);
    // The address announcement marks a server that got as far as serving, so its absence shows
    // that the run ended before that point.
    EXPECT_EQ(child->Stdout().find("address->"), std::string::npos) << Output(*child);
}

// Rows fall into three groups: command-line errors with status 2, mode or file errors with any
// non-zero status, and unusable values with status 1. BadRunMode passes -c as well, so a bad mode
// must be refused even when the file is named outright. On ranges, 99999 lies above the highest
// port, 65535; 3000000000 exceeds a signed 32-bit integer but fits in 64 bits;
// 99999999999999999999 fits in neither.
INSTANTIATE_TEST_SUITE_P(
    Server, EarlyExit,
    testing::Values(
        EarlyExitCase{"BadRunMode",
                      {"-c", "config.yaml"},
                      {{"SERVER_MODE", "prod"}},
                      {},
                      nullptr,
                      -1,
                      {"prod", "debug", "release", "test"}},
        EarlyExitCase{"UnknownOption", {"-x"}, {}, {}, nullptr, 2, {"-x", "-c"}},
        EarlyExitCase{"OptionWithoutValue", {"-c"}, {}, {}, nullptr, 2, {"-c"}},
        EarlyExitCase{"HelpIsNotAFailure", {"-h"}, {}, {}, nullptr, 0, {"choose config file."}},
        EarlyExitCase{
            "MissingFile", {"-c", "absent.yaml"}, {}, {}, nullptr, -1, {"Fatal error config file: ", "absent.yaml"}},
        EarlyExitCase{"MalformedYaml",
                      {"-c", "config.yaml"},
                      {},
                      {},
                      "jwt: [unclosed\n  system: {\n",
                      -1,
                      {"Fatal error config file: "}},
        // Values the server cannot run with: status 1 and the key named, never a guess.
        EarlyExitCase{"BadExpiresTime",
                      {"-c", "config.yaml"},
                      {},
                      {{"jwt.expires-time", Q("abc")}},
                      nullptr,
                      1,
                      {"jwt.expires-time", "invalid duration \"abc\""}},
        EarlyExitCase{"ExpiresTimeWithoutDayCount",
                      {"-c", "config.yaml"},
                      {},
                      {{"jwt.expires-time", Q("sevendays")}},
                      nullptr,
                      1,
                      {"jwt.expires-time", "sevendays"}},
        EarlyExitCase{"ZeroExpiresTime",
                      {"-c", "config.yaml"},
                      {},
                      {{"jwt.expires-time", Q("0s")}},
                      nullptr,
                      1,
                      {"jwt.expires-time", "0s"}},
        EarlyExitCase{"BadBufferTime",
                      {"-c", "config.yaml"},
                      {},
                      {{"jwt.buffer-time", Q("1x")}},
                      nullptr,
                      1,
                      {"jwt.buffer-time", "invalid duration \"1x\""}},
        EarlyExitCase{"PortText",
                      {"-c", "config.yaml"},
                      {},
                      {{"system.addr", Q("not-a-port")}},
                      nullptr,
                      1,
                      {"system.addr", "not-a-port"}},
        EarlyExitCase{"PortOutOfRange", {"-c", "config.yaml"}, {}, {{"system.addr", "99999"}}, nullptr, 1,
                      {"system.addr", "99999"}},
        EarlyExitCase{"PortZero", {"-c", "config.yaml"}, {}, {{"system.addr", "0"}}, nullptr, 1, {"system.addr"}},
        EarlyExitCase{"NegativeNumber", {"-c", "config.yaml"}, {}, {{"zap.max-age", "-3"}}, nullptr, 1,
                      {"zap.max-age", "-3"}},
        EarlyExitCase{"NumberOverflowingItsType",
                      {"-c", "config.yaml"},
                      {},
                      {{"mysql.max-open-conns", "3000000000"}},
                      nullptr,
                      1,
                      {"mysql.max-open-conns", "3000000000"}},
        EarlyExitCase{"NumberOverflowingSixtyFourBits",
                      {"-c", "config.yaml"},
                      {},
                      {{"redis.db", "99999999999999999999"}},
                      nullptr,
                      1,
                      {"redis.db"}},
        EarlyExitCase{"CleanUpIntervalWithDays",
                      {"-c", "config.yaml"},
                      {},
                      {{"timer.detail", "[{tableName: t, compareField: created_at, interval: 7d}]"}},
                      nullptr,
                      1,
                      {"timer.detail[0].interval", "7d"}}),
    [](const testing::TestParamInfo<EarlyExitCase>& info) { return std::string(info.param.name); });

// Differs from the MissingFile row in that the path exists, so a mere existence check would pass
// and the failure has to come from reading.
TEST(Server, UnreadableFileIsFatal) {
    // A directory in place of the file cannot be read, whoever runs the test (root reads any mode).
    ServerDir dir;
    // The regular file has to go first, because a directory cannot be created under a name that a
    // file already holds.
    std::filesystem::remove(dir.path() / "config.yaml");
    std::filesystem::create_directory(dir.path() / "config.yaml");
    auto child = dir.Start();
    int status = child->Wait(15s);
    ASSERT_NE(status, -1) << "still running" << Output(*child);
    EXPECT_NE(status, 0) << Output(*child);
    EXPECT_NE(child->Stderr().find("Fatal error config file: "), std::string::npos) << Output(*child);
}

// --- announcing and serving -------------------------------------------------------------------------------------

TEST(Server, AnnouncesTheAddressWithoutLineBreakAndLogsTheStart) {
    // Taken before the start so that a run crossing midnight still passes: if the child logs at
    // 23:59:59 and the check runs a second later, the directory matches this value and not the
    // later one.
    const std::string before = srvtest::Today();
    ServerDir dir;
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    const std::string address = "address->:" + std::to_string(dir.port());
    // No request has been made: nothing may follow the announcement yet, not even a line break.
    const std::string out = child->Stdout();
    // Guards the subtraction on the next line. With shorter output the unsigned difference would
    // wrap to a huge position and substr would throw instead of reporting a failure.
    ASSERT_GE(out.size(), address.size());
    // Compares the tail of the output, so a trailing line break or any later text makes it fail.
    // For port 8080 the last characters must be address->:8080.
    EXPECT_EQ(out.substr(out.size() - address.size()), address) << Output(*child);

    auto days = dir.DayDirs();
    // An assertion and not an expectation, because days[0] is used right after and would be out of
    // bounds on an empty list.
    ASSERT_EQ(days.size(), 1u) << "one day directory under log/";
    const std::string day = days[0].filename().string();
    EXPECT_TRUE(day == before || day == srvtest::Today()) << day;
    // Checks the shape separately from the value, so that a change in how Today formats dates
    // cannot silently alter the expected directory name.
    EXPECT_TRUE(std::regex_match(day, std::regex(R"(\d{4}-\d{2}-\d{2})"))) << day;
    const std::string info = srvtest::ReadText(days[0] / "info.log");
    auto line_at = info.find("server run success on ");
    ASSERT_NE(line_at, std::string::npos) << info;
    // Cuts from the message to the end of its line, so the address must belong to this entry and
    // not to a later one. If there is no line break, find yields npos, the count becomes very
    // large and substr stops at the end of the text.
    std::string line = info.substr(line_at, info.find('\n', line_at) - line_at);
    EXPECT_NE(line.find("\"address\":\":" + std::to_string(dir.port()) + "\""), std::string::npos) << line;

    // An answered request shows the server has taken over its signals (see Signals.StopSignalOnceThePortAccepts).
    EXPECT_EQ(srvtest::Get(dir.Url("/uploads/file/x.txt")).status, 200);
    // Sent only after the answered request above; an earlier signal could meet a process that does
    // not yet handle it and would end it without status 0.
    child->Signal(SIGTERM);
    EXPECT_EQ(child->Wait(15s), 0) << Output(*child);
}

// --- page templates ---------------------------------------------------------------------------------------------

TEST(Server, NoPageTemplateEndsStartUp) {
    // No templates at all, and a template directory that only holds a directory.
    for (bool nested_dir : {false, true}) {
        // Both variants share the same assertions, so the trace is what tells a failure in one
        // from a failure in the other.
        SCOPED_TRACE(nested_dir ? "templates/x/empty/" : "no templates/");
        ServerDir dir;
        std::filesystem::remove_all(dir.path() / "templates");
        if (nested_dir) std::filesystem::create_directories(dir.path() / "templates" / "x" / "empty");
        auto child = dir.Start();
        int status = child->Wait(15s);
        ASSERT_NE(status, -1) << "still running" << Output(*child);
        EXPECT_NE(status, 0) << Output(*child);
        EXPECT_NE(child->Stderr().find("./templates/*/*"), std::string::npos) << Output(*child);
        // Checked after the child has ended, so it also shows that no other process was left
        // serving on the port.
        EXPECT_FALSE(srvtest::Connectable(dir.port()));
    }
}

// --- port taken -------------------------------------------------------------------------------------------------

TEST(Server, PortTakenIsLoggedAndFailsWithoutAnnouncingSuccess) {
    // The test itself occupies the configured port, then starts the server on it. The failure must
    // show up in the exit status, the error log and standard error, and neither the log nor
    // standard output may claim success.
    ServerDir dir;
    // SOCK_CLOEXEC keeps the descriptor from surviving an exec, so the listening socket stays with
    // the test process alone.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(dir.port()));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // Bound to the wildcard address, so it collides with a server binding the same port on any
    // local IPv4 address.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
    // Listening matters beyond the bind: on Linux a server that sets SO_REUSEADDR could still bind
    // next to a socket that is only bound, but not next to one that listens.
    ASSERT_EQ(::listen(fd, 4), 0);

    auto child = dir.Start();
    // The socket stays open until the child has ended, otherwise the port could come free during
    // the start. It is closed before the assertions, since a failing ASSERT returns from the test
    // and would leak it.
    int status = child->Wait(15s);
    ::close(fd);
    ASSERT_NE(status, -1) << "still running" << Output(*child);
    EXPECT_NE(status, 0) << "a supervisor must see the failure" << Output(*child);
    const std::string error = dir.Log("error");
    EXPECT_NE(error.find(":" + std::to_string(dir.port())), std::string::npos) << error << Output(*child);
    EXPECT_NE(error.find("in use"), std::string::npos) << error << Output(*child);
    // The tabs on both sides pin this to the level column of the entry; the bare word error could
    // also come from the message text.
    EXPECT_NE(error.find("\terror\t"), std::string::npos) << "logged at error level: " << error;
    EXPECT_NE(child->Stderr().find("in use"), std::string::npos) << Output(*child);
    // The start message must not be logged before the bind is known to have worked.
    EXPECT_EQ(dir.Log("info").find("server run success"), std::string::npos) << dir.Log("info");
    EXPECT_EQ(child->Stdout().find("address->"), std::string::npos) << Output(*child);
}

// --- keys no section describes ----------------------------------------------------------------------------------

TEST(Server, UnknownKeysAreNamedOnceAndIgnored) {
    // Three of the keys are near misses of real ones and colour matches nothing. The one inside
    // timer.detail checks that list elements are searched too and named with their index, while
    // the correct interval beside it stays unreported.
    ServerDir dir({{"system.adr", "8080"},
                   {"jwt.expire-time", Q("1h")},
                   {"colour", Q("blue")},
                   {"timer.detail", "[{tableName: t, compareField: created_at, interval: 1h, intervall: 2h}]"}});
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    const std::vector<std::string> unknown = {"system.adr", "jwt.expire-time", "colour", "timer.detail[0].intervall"};
    // The colon after the key closes the match, so a longer key that begins the same way is not
    // counted for it.
    for (const std::string& key : unknown)
        EXPECT_EQ(srvtest::Count(child->Stderr(), "unknown configuration key " + key + ":"), 1u)
            << key << Output(*child);
    // The total catches what the loop cannot: a known key wrongly reported as unknown would raise
    // it above the four expected.
    EXPECT_EQ(srvtest::Count(child->Stderr(), "unknown configuration key"), unknown.size()) << Output(*child);

    // The file seen again by the watcher: the same keys are not named again.
    dir.WriteConfig({{"system.adr", "8080"},
                     {"jwt.expire-time", Q("1h")},
                     {"colour", Q("blue")},
                     {"jwt.issuer", Q("changed")},
                     {"timer.detail", "[{tableName: t, compareField: created_at, interval: 1h, intervall: 2h}]"}});
    // The rewritten file also changes jwt.issuer, so its content really differs from the first.
    // Waiting for this message ensures the counts below are taken after the change was noticed,
    // not before.
    ASSERT_TRUE(child->WaitFor("config file changed:", 15s)) << Output(*child);
    EXPECT_EQ(srvtest::Count(child->Stderr(), "unknown configuration key"), unknown.size()) << Output(*child);
    // A last request shows that the server still serves after the change, unknown keys included.
    EXPECT_EQ(srvtest::Get(dir.Url("/form-generator/a.html")).status, 200);
}

// --- a log folder that cannot be written ------------------------------------------------------------------------

TEST(Server, AnUnwritableLogFolderIsReportedOnceOnStandardError) {
    // A regular file where the folder's parent should be: nobody, root included, can create the folder.
    ServerDir dir({{"zap.director", Q("blocked/log")}, {"zap.level", Q("debug")}});
    // Has to exist before the start, or the child could create blocked as a directory and log
    // normally.
    dir.Write("blocked", "a file, not a folder\n");
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    // Entries of several levels meet the folder: the start-up lines, request failures.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(srvtest::Get(dir.Url("/uploads/file/x.txt")).status, 200);
    // A request of another kind, meant to add entries beyond those of the file requests. It must
    // still be answered with 200 although nothing can be logged to the folder.
    auto answer = srvtest::Request("POST", dir.Url("/init/checkdb"));
    EXPECT_EQ(answer.status, 200) << answer.error;
    EXPECT_EQ(srvtest::Count(child->Stderr(), "the log folder cannot be written"), 1u) << Output(*child);
    EXPECT_NE(child->Stderr().find("blocked/log/"), std::string::npos) << Output(*child);
    child->Signal(SIGTERM);
    EXPECT_EQ(child->Wait(15s), 0) << Output(*child);
    // Counted again after the exit, because entries written while shutting down meet the same
    // folder and must not repeat the report.
    EXPECT_EQ(srvtest::Count(child->Stderr(), "the log folder cannot be written"), 1u) << Output(*child);
}

// --- Redis at start ---------------------------------------------------------------------------------------------

struct RedisCase {
    const char* name;
    // Either this flag or use_multipoint is enough to make the server contact Redis at start; the
    // test joins them with a logical or.
    bool use_redis;
    bool use_multipoint;
    // Decides between a real Redis and a free local port on which nothing is expected to listen.
    bool reachable;
};

// Carries the RedisCase parameter only; the address and the directory are made afresh in each run.
class RedisAtStart : public testing::TestWithParam<RedisCase> {};

// The server must come up and answer whatever Redis does, so a failed ping is a logged error and
// not a reason to stop. Which log file holds the entry tells the two outcomes apart.
TEST_P(RedisAtStart, PingsOnlyWhenAsked) {
    const RedisCase& tc = GetParam();
    // Only the branch taken is evaluated, so REDIS_ADDR is asked for just in the reachable rows.
    // That includes NeitherFlag, although it expects no contact.
    const std::string addr =
        tc.reachable ? testsupport::RequireEnv("REDIS_ADDR") : "127.0.0.1:" + std::to_string(testsupport::FreePort());
    ServerDir dir({{"redis.addr", Q(addr)},
                   {"system.use-redis", tc.use_redis ? "true" : "false"},
                   {"system.use-multipoint", tc.use_multipoint ? "true" : "false"}});
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    auto answer = srvtest::Get(dir.Url("/form-generator/a.html"));
    EXPECT_EQ(answer.status, 200) << answer.error;

    const std::string info = dir.Log("info"), error = dir.Log("error");
    const bool asked = tc.use_redis || tc.use_multipoint;
    if (!asked) {
        // All logs are searched for the bare word, so both a successful and a failed ping would be
        // noticed here.
        EXPECT_EQ(dir.AllLogs().find("redis"), std::string::npos) << dir.AllLogs();
        return;
    }
    if (tc.reachable) {
        // The message must be in the info log and the failure text absent from the error log, so
        // an attempt that logged both outcomes would fail.
        auto at = info.find("redis connect ping response:");
        ASSERT_NE(at, std::string::npos) << info;
        std::string line = info.substr(at, info.find('\n', at) - at);
        EXPECT_NE(line.find("\"pong\":\"PONG\""), std::string::npos) << line;
        EXPECT_EQ(error.find("redis connect ping failed"), std::string::npos) << error;
    } else {
        // The error field is looked for on this same line only, so another entry carrying an error
        // cannot satisfy the check.
        auto at = error.find("redis connect ping failed, err:");
        ASSERT_NE(at, std::string::npos) << error;
        std::string line = error.substr(at, error.find('\n', at) - at);
        EXPECT_NE(line.find("\"error\":"), std::string::npos) << line;
        EXPECT_EQ(info.find("redis connect ping response:"), std::string::npos) << info;
    }
}

// The first two rows show that each flag works alone. NeitherFlag uses a reachable Redis on
// purpose: silence in the logs then comes from the flags and not from a missing server.
INSTANTIATE_TEST_SUITE_P(Server, RedisAtStart,
                         testing::Values(RedisCase{"UseRedisReachable", true, false, true},
                                         RedisCase{"MultipointReachable", false, true, true},
                                         RedisCase{"UseRedisUnreachable", true, false, false},
                                         RedisCase{"NeitherFlag", false, false, true}),
                         [](const testing::TestParamInfo<RedisCase>& info) { return std::string(info.param.name); });

}  // namespace
