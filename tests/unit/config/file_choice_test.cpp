/*
 * Checks which configuration file the server picks from its arguments and environment, and what it
 * says about the choice. Each table row supplies both inputs, the environment through a lookup
 * function, so the real process environment plays no part. A row ends either in a path with an
 * announcement line or in an empty path with a message and an exit status. The last test checks
 * the parent directory lookup and does change the state of the process, namely its working
 * directory.
 */
#include "config/loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "support/process.h"

namespace {

using testing::HasSubstr;

// The rows show the order of choice: a non-empty -c value, then a non-empty CONFIG, then the file
// for SERVER_MODE. An empty value counts as not given and falls through to the next source.
struct ChoiceCase {
    const char* name;
    std::vector<std::string> args;  // after the program name
    std::map<std::string, std::string> env;
    std::string path;          // expected file; empty when the process must end
    std::string announcement;  // expected line, or the expected message part when the process must end
    // Compared only in rows with an empty path. The rows use 2 for a bad command line, 0 for help
    // and 1 for an unknown mode.
    int exit_status = 0;
};

// Each prefix names the source that won, so a right path chosen for the wrong reason still fails.
// Rows append the path to it, and the test adds the line break.
const std::string kFlagLine = "您正在使用命令行的-c参数传递的值,config的路径为";
const std::string kConfigLine = "您正在使用CONFIG环境变量,config的路径为";
const std::string kModeLine = "您正在使用SERVER_MODE环境变量,config的路径为";

class ChooseConfigFileTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseConfigFileTest, Chooses) {
    const ChoiceCase& c = GetParam();
    std::vector<std::string> args{"server"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Answers as getenv does: null for a variable that is not set, but a pointer to an empty
    // string for one set to nothing. Rows such as EmptyModeIsDebug need that difference. The
    // pointers refer to strings inside the row, which outlives the call.
    config::FileChoice got = config::ChooseConfigFile(args, [&](const char* name) -> const char* {
        auto it = c.env.find(name);
        return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(got.path, c.path);
    // An empty path means the process must end. The message is then matched in part, so a row may
    // leave out the usage text, and nothing may be announced.
    if (c.path.empty()) {
        EXPECT_EQ(got.exit_status, c.exit_status);
        EXPECT_THAT(got.message, HasSubstr(c.announcement));
        EXPECT_TRUE(got.announcement.empty());
    } else {
        EXPECT_EQ(got.announcement, c.announcement + "\n");
    }
}

// Follows the error line for an unknown option or a missing value, and is what help prints. The
// spaces and the tab are compared exactly.
const std::string kUsage = "Usage of server:\n  -c string\n    \tchoose config file.\n";

// Option errors name the option with one dash and without its value: "--config=a" is reported as
// "-config". BadModeEndsEvenWithFlag shows that SERVER_MODE is checked even when -c has already
// settled the file.
INSTANTIATE_TEST_SUITE_P(
    Table, ChooseConfigFileTest,
    testing::Values(
        ChoiceCase{"DebugByDefault", {}, {}, "config.yaml", kModeLine + "config.yaml"},
        ChoiceCase{"EmptyModeIsDebug", {}, {{"SERVER_MODE", ""}}, "config.yaml", kModeLine + "config.yaml"},
        ChoiceCase{"DebugMode", {}, {{"SERVER_MODE", "debug"}}, "config.yaml", kModeLine + "config.yaml"},
        ChoiceCase{"ReleaseMode", {}, {{"SERVER_MODE", "release"}}, "config.release.yaml",
                   kModeLine + "config.release.yaml"},
        ChoiceCase{"TestMode", {}, {{"SERVER_MODE", "test"}}, "config.test.yaml", kModeLine + "config.test.yaml"},
        ChoiceCase{"ConfigVariable", {}, {{"CONFIG", "/etc/a.yaml"}}, "/etc/a.yaml", kConfigLine + "/etc/a.yaml"},
        ChoiceCase{"EmptyConfigVariableIgnored", {}, {{"CONFIG", ""}, {"SERVER_MODE", "release"}},
                   "config.release.yaml", kModeLine + "config.release.yaml"},
        ChoiceCase{"FlagWinsOverConfig", {"-c", "x.yaml"}, {{"CONFIG", "/etc/a.yaml"}}, "x.yaml", kFlagLine + "x.yaml"},
        ChoiceCase{"FlagWithEquals", {"-c=x.yaml"}, {}, "x.yaml", kFlagLine + "x.yaml"},
        ChoiceCase{"DoubleDashFlag", {"--c", "x.yaml"}, {}, "x.yaml", kFlagLine + "x.yaml"},
        ChoiceCase{"DoubleDashFlagWithEquals", {"--c=x.yaml"}, {}, "x.yaml", kFlagLine + "x.yaml"},
        ChoiceCase{"FlagValueMayStartWithDash", {"-c", "-odd.yaml"}, {}, "-odd.yaml", kFlagLine + "-odd.yaml"},
        ChoiceCase{"LastFlagWins", {"-c", "a.yaml", "-c", "b.yaml"}, {}, "b.yaml", kFlagLine + "b.yaml"},
        ChoiceCase{"EmptyFlagFallsThroughToConfig", {"-c", ""}, {{"CONFIG", "/etc/a.yaml"}}, "/etc/a.yaml",
                   kConfigLine + "/etc/a.yaml"},
        ChoiceCase{"EmptyEqualsFlagFallsThrough", {"-c="}, {{"SERVER_MODE", "test"}}, "config.test.yaml",
                   kModeLine + "config.test.yaml"},
        ChoiceCase{"OptionsEndAtFirstArgument", {"run", "-c", "x.yaml"}, {}, "config.yaml",
                   kModeLine + "config.yaml"},
        ChoiceCase{"OptionsEndAtDoubleDash", {"--", "-c", "x.yaml"}, {}, "config.yaml", kModeLine + "config.yaml"},
        ChoiceCase{"UnknownOption", {"-x"}, {}, "", "flag provided but not defined: -x\n" + kUsage, 2},
        ChoiceCase{"UnknownLongOption", {"--config=a"}, {}, "", "flag provided but not defined: -config\n", 2},
        ChoiceCase{"MissingValue", {"-c"}, {}, "", "flag needs an argument: -c\n" + kUsage, 2},
        ChoiceCase{"BadSyntax", {"---c"}, {}, "", "bad flag syntax: ---c", 2},
        ChoiceCase{"Help", {"-h"}, {}, "", kUsage, 0},
        ChoiceCase{"LongHelp", {"--help"}, {}, "", kUsage, 0},
        ChoiceCase{"BadModeEndsEvenWithFlag", {"-c", "x.yaml"}, {{"SERVER_MODE", "prod"}}, "",
                   "prod (available mode: debug release test)", 1}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

TEST(ParentOfWorkingDirectory, IsTheAbsoluteParent) {
    // The working directory belongs to the whole process, so it is put back at the end for the
    // tests that follow. The checks in between are EXPECTs, so a mismatch does not skip that step.
    auto saved = std::filesystem::current_path();
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.path() / "server");
    // The working directory is reported with symbolic links resolved. If the temporary directory
    // is reached through a link, its plain path would not compare equal.
    auto real = std::filesystem::canonical(dir.path());

    std::filesystem::current_path(real / "server");
    EXPECT_EQ(config::ParentOfWorkingDirectory(), real.string());
    // The root is its own parent, so the result is "/" and not an empty string.
    std::filesystem::current_path("/");
    EXPECT_EQ(config::ParentOfWorkingDirectory(), "/");
    std::filesystem::current_path(saved);
}

}  // namespace
