/*
 * Drives configuration loading, live reload and write-back against real YAML files in temporary
 * directories. A test writes a file and starts the loader through a built command line. It then
 * changes the file, or writes through the loader, and reads the published result with Cfg().
 * Reloads arrive from a watcher at a time the test does not control, so expected changes are
 * polled for with a deadline. The current configuration, loader, environment and standard output
 * are shared by the whole process, which is why captures, the working directory and the watcher
 * are put back or stopped before the next test.
 */
#include "config/loader.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <sstream>
#include <thread>

#include "global/global.h"
#include "platform/log/logger.h"
#include "platform/log/stdout_writer.h"
#include "support/process.h"
#include "app/configuration.h"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;

// A file that cannot be opened gives an empty string, not an error, so the caller notices it
// through a failed comparison.
std::string ReadAll(const stdfs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Keeps the same file and truncates it first, so a watcher may see it empty or partly written. The
// stream closes on return, so the text has been handed to the system by then.
void WriteInPlace(const stdfs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::trunc);
    out << text;
}

// The temporary file sits in the target's own directory, so the rename stays on one file system
// and swaps the content in one step. For config.yaml it is .tmp-config.yaml, and a reader finds
// either the old text or the new one whole.
void ReplaceByRename(const stdfs::path& p, const std::string& text) {
    stdfs::path tmp = p.parent_path() / (".tmp-" + p.filename().string());
    WriteInPlace(tmp, text);
    stdfs::rename(tmp, p);
}

// Polls `cond` until it holds; the bound only keeps a broken watcher from hanging the suite.
template <class Cond>
bool Eventually(Cond cond) {
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond()) return true;
        std::this_thread::sleep_for(2ms);
    }
    // One last check after the deadline, so a condition that became true during the final sleep
    // still counts.
    return cond();
}

// Returns a snapshot that a later reload does not alter: a test may hold one from before a change
// and compare it with a fresh call afterwards.
std::shared_ptr<const config::Server> Cfg() { return global::Config(); }

// Sends standard output to a file while alive, so printed lines can be checked.
class StdoutCapture {
public:
    StdoutCapture() {
        // Flushed before the switch so that earlier lines go to the real output and not into the
        // captured file.
        logging::FlushStdout();
        saved_ = ::dup(1);
        int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::close(fd);
    }
    ~StdoutCapture() { Stop(); }
    // Restores the real output once and returns everything captured. Later calls, including the
    // destructor's, find saved_ at -1 and just read the file again. The flush comes before the
    // descriptor is switched back, otherwise pending lines would miss the file.
    std::string Stop() {
        if (saved_ >= 0) {
            logging::FlushStdout();
            ::dup2(saved_, 1);
            ::close(saved_);
            saved_ = -1;
        }
        return ReadAll(file_);
    }

private:
    // Must stay declared before file_, whose initializer uses its path.
    testsupport::TempDir dir_;
    stdfs::path file_ = dir_.path() / "stdout";
    int saved_ = -1;
};

// Clears both environment variables so that the arguments alone decide the outcome. The list is
// taken by value because argv needs writable strings that live through the call.
std::shared_ptr<config::ConfigLoader> Load(std::vector<std::string> args) {
    unsetenv("CONFIG");
    unsetenv("SERVER_MODE");
    // Inserted before the pointers are collected, since growing the vector afterwards would leave
    // them dangling. With -c and a file name, argc is 3 and the closing null pointer is not
    // counted.
    args.insert(args.begin(), "server");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return app::LoadConfiguration(static_cast<int>(args.size()), argv.data());
}

// Loads `file` with its announcement kept off the test's output.
std::shared_ptr<config::ConfigLoader> LoadQuietly(const stdfs::path& file) {
    // Ends when this function returns, so a test that triggers a reload later needs its own
    // capture to keep that output quiet.
    StdoutCapture quiet;
    return Load({"-c", file.string()});
}

// The loader is process-wide: stop its watcher when a test ends so that a late reload of one test's file cannot
// land in the next test's configuration.
class ConfigFileTest : public testing::Test {
protected:
    void TearDown() override {
        // Runs after the locals of the test body are destroyed. The null check covers a test that
        // ended before a loader was registered.
        if (auto loader = global::ConfigLoader()) loader->StopWatching();
    }
};

// Keeps each record as level, space, message and drops the fields. A message starting with "error
// reading" logged at error level is therefore stored as "error error reading". The mutex is needed
// because the watcher's side may write while the test searches.
class CapturingLogger final : public logging::Logger {
public:
    bool Enabled(logging::Level) const override { return true; }
    void Write(logging::Level level, std::string_view message, std::span<const logging::Field>,
               const std::source_location&) override {
        std::lock_guard lock(mu_);
        lines_.emplace_back(logging::LevelName(level) + std::string(" ") + std::string(message));
    }
    bool Has(const std::string& needle) { return Count(needle) > 0; }
    // Counts matching lines, not occurrences: a line holding the text twice adds one.
    std::size_t Count(const std::string& needle) {
        std::lock_guard lock(mu_);
        std::size_t n = 0;
        for (const auto& l : lines_)
            if (l.find(needle) != std::string::npos) ++n;
        return n;
    }

private:
    std::mutex mu_;
    std::vector<std::string> lines_;
};

std::string Jwt(const std::string& issuer, const std::string& key) {
    return "jwt:\n  issuer: " + issuer + "\n  signing-key: " + key + "\n";
}

using LoadConfigurationTest = ConfigFileTest;
using ConfigReloadTest = ConfigFileTest;
using ConfigWriteBackTest = ConfigFileTest;

// --- start -------------------------------------------------------------------------------------------------

TEST_F(LoadConfigurationTest, ReadsAnnouncesWatchesAndSetsTheRoot) {
    testsupport::TempDir dir;
    stdfs::create_directories(dir.path() / "server");
    stdfs::path file = dir.path() / "server" / "config.yaml";
    WriteInPlace(file,
                 "jwt: {issuer: first, expires-time: 7d}\n"
                 "system: {addr: abc, env: develop}\n"
                 "autocode: {root: /elsewhere}\n");
    // The working directory belongs to the whole process, so it is saved here and restored before
    // the checks, where a failed assertion could leave the test early.
    auto saved_cwd = stdfs::current_path();
    stdfs::current_path(dir.path() / "server");

    StdoutCapture capture;
    auto loader = Load({"-c", "config.yaml"});
    // Taken before the second write, so the start-up values can still be checked after the reload
    // has replaced them.
    auto at_start = Cfg();
    WriteInPlace(file, "jwt: {issuer: second}\nautocode: {root: /elsewhere}\n");
    bool reloaded = Eventually([] { return Cfg()->jwt.issuer == "second"; });
    std::string out = capture.Stop();
    // Stopped before the directory changes back, because the loader was given a relative path that
    // would then name a different place.
    loader->StopWatching();
    stdfs::current_path(saved_cwd);

    EXPECT_EQ(global::ConfigLoader(), loader);
    EXPECT_THAT(out, testing::StartsWith("您正在使用命令行的-c参数传递的值,config的路径为config.yaml\n"));
    // A value that does not fit is printed as a bare line and the rest still loads.
    EXPECT_THAT(out, HasSubstr("\ncannot parse 'system.addr' as int: \"abc\" is not a number\n"));
    EXPECT_EQ(at_start->system.env, "develop");
    EXPECT_EQ(at_start->jwt.expires_time, "7d");
    // The start-up root is the directory above server and replaces the file's /elsewhere. The
    // canonical form is compared because the temporary path may itself pass through a link.
    EXPECT_EQ(at_start->autocode.root, stdfs::canonical(dir.path()).string());

    ASSERT_TRUE(reloaded);
    EXPECT_THAT(out, HasSubstr("\nconfig file changed: config.yaml\n"));
    EXPECT_EQ(Cfg()->jwt.expires_time, "7d");  // absent from the new file: kept
    EXPECT_EQ(Cfg()->autocode.root, "/elsewhere");  // the start-up overwrite is not repeated
}

TEST(LoadConfigurationDeathTest, MissingFileEndsTheProcess) {
    // The threadsafe style runs the test program afresh for the child, which avoids forking while
    // other threads exist. GoogleTest restores its flags after a test, so each death test sets
    // this again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testsupport::TempDir dir;
    std::string missing = (dir.path() / "missing.yaml").string();
    EXPECT_EXIT(Load({"-c", missing}), testing::ExitedWithCode(1),
                "Fatal error config file: open .*missing.yaml: No such file or directory \n");
}

TEST(LoadConfigurationDeathTest, MalformedFileEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testsupport::TempDir dir;
    // The unclosed list is a syntax error, so this file opens but fails in parsing, unlike the
    // missing file above.
    WriteInPlace(dir.path() / "bad.yaml", "jwt: [unclosed\n");
    EXPECT_EXIT(Load({"-c", (dir.path() / "bad.yaml").string()}), testing::ExitedWithCode(1),
                "Fatal error config file: .*bad.yaml");
}

TEST(LoadConfigurationDeathTest, CommandLineAndModeErrorsEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(Load({"-x"}), testing::ExitedWithCode(2), "flag provided but not defined: -x\nUsage of server:");
    EXPECT_EXIT(Load({"-h"}), testing::ExitedWithCode(0), "choose config file.");
    // Calls LoadConfiguration directly because Load would clear SERVER_MODE. The variable is set
    // inside the death test's child process, so it does not reach later tests.
    auto with_bad_mode = [] {
        setenv("SERVER_MODE", "prod", 1);
        char program[] = "server";
        char* argv[] = {program, nullptr};
        app::LoadConfiguration(1, argv);
    };
    EXPECT_EXIT(with_bad_mode(), testing::ExitedWithCode(1), "available mode: debug release test");
}

// --- reload ------------------------------------------------------------------------------------------------

TEST_F(ConfigReloadTest, AbsentKeysKeepTheirValuesAndListsHoldTheFileEntries) {
    testsupport::TempDir dir;
    stdfs::path file = dir.path() / "config.yaml";
    WriteInPlace(file,
                 "jwt: {issuer: a, signing-key: k1}\n"
                 "system: {addr: 1}\n"
                 "db-list:\n  - {alias-name: x, password: px}\n  - {alias-name: y}\n  - {alias-name: z}\n"
                 "timer:\n  detail:\n    - {tableName: t1}\n    - {tableName: t2}\n");
    auto loader = LoadQuietly(file);
    ASSERT_EQ(Cfg()->db_list.size(), 3u);

    {
        StdoutCapture quiet;
        WriteInPlace(file,
                     "jwt: {signing-key: k2}\n"
                     "system: {addr: 2}\n"
                     "db-list:\n  - {alias-name: w}\n");
        // The changed addr is the sign that the new file has landed; the values checked below
        // belong to the same reload.
        ASSERT_TRUE(Eventually([] { return Cfg()->system.addr == 2; }));
    }
    auto now = Cfg();
    EXPECT_EQ(now->jwt.issuer, "a");
    EXPECT_EQ(now->jwt.signing_key, "k2");
    ASSERT_EQ(now->db_list.size(), 1u);  // the shrunk list has no surplus old entries
    EXPECT_EQ(now->db_list[0].alias_name, "w");
    // Entry w takes the place of x at index 0 and must not inherit its password px: list entries
    // are replaced, not merged by position.
    EXPECT_EQ(now->db_list[0].password, "");
    ASSERT_EQ(now->timer.detail.size(), 2u);  // an absent list keeps its value
    EXPECT_EQ(now->timer.detail[1].table_name, "t2");
}

TEST_F(ConfigReloadTest, FailedReadIsLoggedAndThePreviousContentStays) {
    auto logger = std::make_shared<CapturingLogger>();
    global::SetLog(logger);
    testsupport::TempDir dir;
    stdfs::path file = dir.path() / "config.yaml";
    WriteInPlace(file, Jwt("good", "k") + "system: {addr: 1}\n");
    auto loader = LoadQuietly(file);

    StdoutCapture capture;
    WriteInPlace(file, "jwt: [unclosed\n");
    ASSERT_TRUE(Eventually([&] { return logger->Has("error reading config file: "); }));
    EXPECT_EQ(Cfg()->jwt.issuer, "good");
    ReplaceByRename(file, Jwt("better", "k") + "system: {addr: 2}\n");
    ASSERT_TRUE(Eventually([] { return Cfg()->system.addr == 2; }));
    std::string out = capture.Stop();

    EXPECT_TRUE(logger->Has("error error reading config file: "));
    EXPECT_EQ(Cfg()->jwt.issuer, "better");
    // The failed read still ran the change callback (over the previous tree).
    std::string line = "config file changed: " + file.string() + "\n";
    std::size_t lines = 0;
    for (auto at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++lines;
    // At least two: one for the malformed file and one for the good one. The number is a lower
    // bound because a single write can raise more than one event.
    EXPECT_GE(lines, 2u) << out;
    EXPECT_EQ(YAML::Load(ReadAll(file))["jwt"]["issuer"].as<std::string>(), "better");
}

TEST_F(ConfigReloadTest, AFileTheServerCouldNotStartWithIsRefusedWhole) {
    auto logger = std::make_shared<CapturingLogger>();
    global::SetLog(logger);
    testsupport::TempDir dir;
    stdfs::path file = dir.path() / "config.yaml";
    const std::string usable = "jwt: {issuer: good, expires-time: 7d, buffer-time: 1d}\nsystem: {addr: 8888}\n";
    WriteInPlace(file, usable);
    auto loader = LoadQuietly(file);

    // Each file changes the issuer too: none of its values may be taken.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"jwt: {issuer: bad1, expires-time: sevendays, buffer-time: 1d}\nsystem: {addr: 8888}\n", "jwt.expires-time"},
        {"jwt: {issuer: bad2, expires-time: 7d, buffer-time: 1d}\nsystem: {addr: not-a-port}\n", "system.addr"},
        {"jwt: {issuer: bad3, expires-time: 7d, buffer-time: 1d}\nsystem: {addr: 99999}\n", "system.addr"},
    };
    for (const auto& [text, key] : bad) {
        SCOPED_TRACE(key);
        // Counted before the write so that a refusal of an earlier file is not mistaken for this
        // one: after one refusal the wait needs a second.
        const std::size_t refusals = logger->Count("error config file change refused");
        StdoutCapture capture;
        WriteInPlace(file, text);
        ASSERT_TRUE(Eventually([&] { return logger->Count("error config file change refused") > refusals; }))
            << capture.Stop();
        const std::string out = capture.Stop();
        EXPECT_THAT(out, HasSubstr(key));
        EXPECT_THAT(out, HasSubstr("config file change refused: the running configuration stays"));
        EXPECT_EQ(Cfg()->jwt.issuer, "good");
        EXPECT_EQ(Cfg()->jwt.expires_time, "7d");
        EXPECT_EQ(Cfg()->system.addr, 8888);
    }
    StdoutCapture quiet;
    // A usable file is still taken after the refusals, so refusing a file does not end the
    // watching.
    WriteInPlace(file, "jwt: {issuer: better, expires-time: 2d, buffer-time: 1d}\nsystem: {addr: 9999}\n");
    ASSERT_TRUE(Eventually([] { return Cfg()->jwt.issuer == "better"; }));
    EXPECT_EQ(Cfg()->system.addr, 9999);
}

TEST_F(ConfigReloadTest, SymbolicLinkRetargetReloads) {
    testsupport::TempDir dir;
    WriteInPlace(dir.path() / "a.yaml", Jwt("from-a", "k"));
    WriteInPlace(dir.path() / "b.yaml", Jwt("from-b", "k"));
    stdfs::path file = dir.path() / "config.yaml";
    stdfs::create_symlink("a.yaml", file);
    auto loader = LoadQuietly(file);
    ASSERT_EQ(Cfg()->jwt.issuer, "from-a");

    StdoutCapture quiet;
    stdfs::create_symlink("b.yaml", dir.path() / "next");
    // Renaming over config.yaml replaces the link itself, not its target, and the name exists
    // throughout. The file a.yaml is left untouched, which the last check relies on.
    stdfs::rename(dir.path() / "next", file);
    ASSERT_TRUE(Eventually([] { return Cfg()->jwt.issuer == "from-b"; }));

    // Writing back goes through the link to its target; the link stays.
    config::Server s = *Cfg();
    s.jwt.issuer = "written";
    // The result holds a message on failure, so an empty one means the write succeeded.
    ASSERT_FALSE(loader->WriteServer(s));
    ASSERT_TRUE(Eventually([] { return Cfg()->jwt.issuer == "written"; }));
    EXPECT_TRUE(stdfs::is_symlink(file));
    EXPECT_EQ(YAML::Load(ReadAll(dir.path() / "b.yaml"))["jwt"]["issuer"].as<std::string>(), "written");
    EXPECT_EQ(YAML::Load(ReadAll(dir.path() / "a.yaml"))["jwt"]["issuer"].as<std::string>(), "from-a");
}

TEST_F(ConfigReloadTest, RemovalEndsWatching) {
    testsupport::TempDir dir;
    stdfs::path file = dir.path() / "config.yaml";
    WriteInPlace(file, Jwt("kept", "k"));
    auto loader = LoadQuietly(file);
    ASSERT_TRUE(loader->Watching());

    stdfs::remove(file);
    ASSERT_TRUE(Eventually([&] { return !loader->Watching(); }));

    // Another watcher shows the new file was there to be seen; the configuration does not follow it.
    std::atomic<bool> witnessed{false};
    // Started before the file is written again so that it sees the creation. The flag is declared
    // first because the callback refers to it and must not outlive it.
    fswatch::FileWatcher witness(file, [&](const fswatch::Event&) { witnessed = true; }, {20ms, 200ms});
    WriteInPlace(file, Jwt("ignored", "k"));
    ASSERT_TRUE(Eventually([&] { return witnessed.load(); }));
    EXPECT_EQ(Cfg()->jwt.issuer, "kept");
}

// --- writing back ------------------------------------------------------------------------------------------

TEST_F(ConfigWriteBackTest, KeepsUnknownKeysAndModeAndIsSeenAfterEveryRename) {
    testsupport::TempDir dir;
    stdfs::path file = dir.path() / "config.yaml";
    WriteInPlace(file,
                 "extra:\n  keep: 1\n"
                 "system:\n  addr: 1\n  custom: x\n"
                 "mysql:\n  port: \"3306\"\n  password: \"0123\"\n");
    ::chmod(file.c_str(), 0640);
    auto loader = LoadQuietly(file);
    StdoutCapture quiet;

    // The second round shows that the watcher still follows the file after the first write has
    // replaced it.
    for (int addr : {2, 3}) {
        config::Server s = *Cfg();
        s.system.addr = addr;
        ASSERT_FALSE(loader->WriteServer(s));
        ASSERT_TRUE(Eventually([&] { return Cfg()->system.addr == addr; })) << addr;
    }

    YAML::Node written = YAML::Load(ReadAll(file));
    EXPECT_EQ(written["extra"]["keep"].as<int>(), 1);
    EXPECT_EQ(written["system"]["custom"].as<std::string>(), "x");
    EXPECT_EQ(written["system"]["addr"].as<int>(), 3);
    // yaml-cpp gives a quoted scalar the tag "!" and a plain one "?". Without the quotes, 0123
    // could be read as a number and lose its leading zero.
    EXPECT_EQ(written["mysql"]["password"].Tag(), "!");  // still a text for any reader
    EXPECT_EQ(written["mysql"]["password"].as<std::string>(), "0123");
    // The starting file has no db-list, so this key comes from the written server configuration.
    EXPECT_TRUE(written["db-list"].IsSequence());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions set before loading.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(dir.path()), stdfs::directory_iterator()), 1);
}

TEST_F(ConfigWriteBackTest, SetTakesSectionsAndNestedKeys) {
    testsupport::TempDir dir;
    stdfs::path file = dir.path() / "config.yaml";
    WriteInPlace(file, "jwt: {issuer: i, signing-key: k}\nsystem: {addr: 1}\n");
    auto loader = LoadQuietly(file);
    StdoutCapture quiet;

    loader->Set("system.addr", YAML::Node(5));
    loader->Set("jwt", YAML::Load("{issuer: z}"));
    loader->Set("captcha.key-long", YAML::Node(4));
    // Set is visible through Get at once, before anything is written to the file.
    EXPECT_EQ(loader->Get("system.addr").as<int>(), 5);
    EXPECT_FALSE(loader->Get("no.such.key").IsDefined());
    ASSERT_FALSE(loader->WriteConfig());
    ASSERT_TRUE(Eventually([] { return Cfg()->system.addr == 5; }));
    EXPECT_EQ(Cfg()->jwt.issuer, "z");
    EXPECT_EQ(Cfg()->jwt.signing_key, "k");  // a section set as a mapping keeps the keys it does not name
    EXPECT_EQ(Cfg()->captcha.key_long, 4);
}

TEST_F(ConfigWriteBackTest, UnwritableDirectoryIsAnError) {
    if (::geteuid() == 0) {
        // root writes anywhere: use a path whose directory does not exist instead
        config::ConfigLoader loader("/nonexistent-dir/config.yaml");
        auto err = loader.WriteConfig();
        ASSERT_TRUE(err);
        EXPECT_THAT(*err, HasSubstr("write config"));
        return;
    }
    testsupport::TempDir dir;
    stdfs::path file = dir.path() / "config.yaml";
    WriteInPlace(file, "a: 1\n");
    ::chmod(dir.path().c_str(), 0500);
    config::ConfigLoader loader(file);
    ASSERT_FALSE(loader.Read());
    // The result is kept and the directory mode restored before the assertions, so a failure
    // cannot leave the directory locked against cleanup.
    auto err = loader.WriteConfig();
    ::chmod(dir.path().c_str(), 0700);
    ASSERT_TRUE(err);
    EXPECT_THAT(*err, HasSubstr("write config"));
}

// --- concurrency -------------------------------------------------------------------------------------------

TEST_F(ConfigReloadTest, ReadersNeverSeeATornSnapshot) {
    testsupport::TempDir dir;
    stdfs::path file = dir.path() / "config.yaml";
    // Every version of the file uses the same text for issuer and signing key, so a snapshot where
    // they differ mixes two versions.
    WriteInPlace(file, Jwt("v0", "v0"));
    auto loader = LoadQuietly(file);
    StdoutCapture quiet;

    std::atomic<bool> done{false};
    std::atomic<long> reads{0}, torn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!done.load()) {
                // Both fields are read from one snapshot; two separate calls could straddle a
                // reload and differ without any tearing.
                auto c = Cfg();
                if (c->jwt.issuer != c->jwt.signing_key) torn.fetch_add(1);
                reads.fetch_add(1);
            }
        });
    }
    // Unrelated writers of the configuration (as the language middleware is) run at the same time.
    std::thread editor([&] {
        while (!done.load()) global::UpdateConfig([](config::Server& s) { s.language.language = "en"; });
    });

    const int kVersions = 200;
    for (int v = 1; v <= kVersions; ++v) {
        std::string id = "v" + std::to_string(v);
        // Swapped in by rename so that a half-written file cannot be the cause of a mismatch.
        ReplaceByRename(file, Jwt(id, id));
        if (v % 20 == 0) std::this_thread::sleep_for(30ms);  // let some versions land one by one
    }
    // Waits for v200 alone, since versions written in quick succession may be skipped.
    bool final_seen = Eventually([&] { return Cfg()->jwt.issuer == "v" + std::to_string(kVersions); });
    // Set and followed by the joins before any assertion can return, because destroying a thread
    // that is still joinable ends the program.
    done = true;
    for (auto& t : readers) t.join();
    editor.join();

    ASSERT_TRUE(final_seen);
    EXPECT_EQ(torn.load(), 0);
    // Guards against a pass in which the readers never ran.
    EXPECT_GT(reads.load(), 0);
    // The file does not name a language, so the editor's value must survive the reloads running
    // beside it.
    EXPECT_EQ(Cfg()->language.language, "en");
}

}  // namespace
