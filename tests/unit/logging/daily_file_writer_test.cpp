/*
 * Checks a log writer that keeps one file per day, in a folder named after the local date of the
 * entry. Create only checks the target, and the first Write makes the folders and opens the file.
 * A write for a new day switches files and removes outdated ones of the same name. The tests pass
 * entry times explicitly and plant old files with set modification times, so results do not depend
 * on the day they run. The last test writes from several threads through one shared writer.
 */
#include "core/internal/daily_file_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <set>
#include <thread>

#include "log_test_util.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using core::internal::DailyFileWriter;
using logtest::Local;

// Gives each test its own temporary folder, a fixed time zone and a fixed umask. The log folder
// inside it is named but not created, because some tests check when it appears.
class DailyFileWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Day folders follow local time, so the zone has to be set before a test builds its times.
        logtest::UseTestZone();
        // Created files lose the umask bits, and the mode test needs 022 to see 0755 and 0644
        // whatever the calling shell uses. The umask belongs to the process, so TearDown puts the
        // old one back.
        old_umask_ = ::umask(022);
        dir_ = tmp_.path() / "log";
    }
    void TearDown() override { ::umask(old_umask_); }

    // Returns a null pointer if creation fails. ASSERT cannot be used here because it needs a
    // function returning void.
    std::unique_ptr<DailyFileWriter> Make(long long max_age_days, const std::string& name = "info.log") {
        std::string error;
        auto writer = DailyFileWriter::Create(dir_.string(), name, max_age_days, error);
        EXPECT_TRUE(writer) << error;
        return writer;
    }

    // A file with content and a modification time `age` before `now`.
    void Plant(const std::string& rel, std::chrono::system_clock::time_point now, std::chrono::hours age) {
        tmp_.Write("log/" + rel, "old\n");
        const auto t = std::chrono::system_clock::to_time_t(now - age);
        // Sets access and modification time alike, in whole seconds.
        utimbuf times{t, t};
        ASSERT_EQ(::utime((dir_ / rel).c_str(), &times), 0);
    }

    testsupport::TempDir tmp_;
    fs::path dir_;
    mode_t old_umask_ = 0;
};

TEST_F(DailyFileWriterTest, FirstWriteCreatesDayDirectoryAndFileWithModes) {
    auto writer = Make(0);
    // Must come before the first Write, which creates the folder.
    ASSERT_FALSE(fs::exists(dir_)) << "nothing is created before the first entry";
    writer->Write(Local(2024, 3, 5, 14, 7, 9), "one\n");
    writer->Write(Local(2024, 3, 5, 18, 0, 0), "two\n");
    const fs::path file = dir_ / "2024-03-05" / "info.log";
    EXPECT_EQ(writer->PathFor(Local(2024, 3, 5, 0, 0, 0)), file.string());
    EXPECT_EQ(logtest::ReadFile(file), "one\ntwo\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "2024-03-05").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// The file must be opened for appending, or a restart on the same day would erase the earlier
// entries.
TEST_F(DailyFileWriterTest, AppendsToAnExistingFile) {
    tmp_.Write("log/2024-03-05/info.log", "earlier run\n");
    auto writer = Make(0);
    writer->Write(Local(2024, 3, 5, 9, 0, 0), "later run\n");
    EXPECT_EQ(logtest::ReadFile(dir_ / "2024-03-05/info.log"), "earlier run\nlater run\n");
}

// Going back to the old day and forward again must append both times, so neither switch may
// truncate a file.
TEST_F(DailyFileWriterTest, EntryTimeDecidesTheDayAcrossLocalMidnight) {
    auto writer = Make(0);
    writer->Write(Local(2024, 3, 5, 23, 59, 59, 500), "before\n");
    writer->Write(Local(2024, 3, 6, 0, 0, 1), "after\n");
    // An entry stamped before midnight but written late still belongs to the old day.
    writer->Write(Local(2024, 3, 5, 23, 59, 59, 999), "straggler\n");
    writer->Write(Local(2024, 3, 6, 0, 0, 2), "after again\n");
    EXPECT_EQ(logtest::ReadFile(dir_ / "2024-03-05/info.log"), "before\nstraggler\n");
    EXPECT_EQ(logtest::ReadFile(dir_ / "2024-03-06/info.log"), "after\nafter again\n");
}

TEST_F(DailyFileWriterTest, RotationRemovesOnlyOldFilesOfTheSameName) {
    // Ages count from the entry time passed to Write. Measured against the real clock, the file
    // planted as 5 days old would be far past the limit and disappear.
    const auto now = Local(2024, 3, 20, 10, 0, 0);
    Plant("2024-03-01/info.log", now, std::chrono::hours(24 * 19));   // older than 7 days: removed
    Plant("2024-03-02/info.log", now, std::chrono::hours(24 * 18));   // removed; its folder keeps error.log
    Plant("2024-03-02/error.log", now, std::chrono::hours(24 * 18));  // other level: kept
    Plant("2024-03-15/info.log", now, std::chrono::hours(24 * 5));    // younger than 7 days: kept
    Plant("notes/info.log", now, std::chrono::hours(24 * 30));        // not a day folder: kept
    auto writer = Make(0);                                            // 0 means 7 days
    // Cleaning happens as part of this write, not when the writer is created.
    writer->Write(now, "new\n");
    EXPECT_EQ(logtest::FilesUnder(dir_), (std::vector<std::string>{"2024-03-02/error.log", "2024-03-15/info.log",
                                                                   "2024-03-20/info.log", "notes/info.log"}));
    EXPECT_FALSE(fs::exists(dir_ / "2024-03-01")) << "an emptied day folder goes too";
}

TEST_F(DailyFileWriterTest, MaxAgeInDaysAppliesAtEachNewDay) {
    const auto day1 = Local(2024, 3, 20, 10, 0, 0);
    // 71 hours old at the first write, just under the limit of 72. The write at the next midnight
    // comes 14 hours later, when the file is 85 hours old.
    Plant("2024-03-17/info.log", day1, std::chrono::hours(24 * 3 - 1));
    auto writer = Make(3);
    writer->Write(day1, "a\n");
    EXPECT_TRUE(fs::exists(dir_ / "2024-03-17/info.log")) << "younger than 3 days";
    // The next day the same file is over 3 days old and goes at rotation.
    writer->Write(Local(2024, 3, 21, 0, 0, 0), "b\n");
    EXPECT_FALSE(fs::exists(dir_ / "2024-03-17/info.log"));
    EXPECT_TRUE(fs::exists(dir_ / "2024-03-20/info.log"));
}

// A missing folder is accepted because it can be made later, but a plain file in its place is
// refused at once with a reason.
TEST_F(DailyFileWriterTest, DirectorThatIsAFileCannotHoldAWriter) {
    tmp_.Write("log", "not a folder");
    std::string error;
    EXPECT_EQ(DailyFileWriter::Create(dir_.string(), "info.log", 0, error), nullptr);
    EXPECT_NE(error.find("not a directory"), std::string::npos) << error;
}

TEST_F(DailyFileWriterTest, RecreatesTheDayFolderWhenItVanishes) {
    auto writer = Make(0);
    const auto day = Local(2024, 3, 5, 8, 0, 0);
    writer->Write(day, "one\n");
    // Removes the log folder itself as well as the day folder, so the next write has to create
    // both levels again.
    fs::remove_all(dir_);
    writer->Write(Local(2024, 3, 6, 8, 0, 0), "two\n");
    EXPECT_EQ(logtest::ReadFile(dir_ / "2024-03-06/info.log"), "two\n");
}

// Eight threads write 2000 lines each, all for the same day, so they compete for one file.
TEST_F(DailyFileWriterTest, ConcurrentWritersNeverInterleaveLines) {
    auto writer = Make(0);
    constexpr int kThreads = 8, kLines = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes t while the threads run.
        threads.emplace_back([&, t] {
            // Long lines make a torn write visible.
            const std::string body(300, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i)
                writer->Write(Local(2024, 3, 5, 12, 0, 0),
                              std::to_string(t) + ":" + std::to_string(i) + ":" + body + "\n");
        });
    }
    for (auto& th : threads) th.join();
    const auto lines = logtest::Lines(logtest::ReadFile(dir_ / "2024-03-05/info.log"));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    std::set<std::string> seen;
    for (const auto& line : lines) {
        // stoi stops at the first colon, so "3:17:ddd" gives thread 3 and with it the letter the
        // body must consist of.
        const int t = std::stoi(line);
        const std::string body(300, static_cast<char>('a' + t));
        ASSERT_TRUE(line.ends_with(":" + body)) << line.substr(0, 40);
        // Keeps only the "thread:index:" prefix, which is unique per line, so a duplicate makes
        // the set smaller than the line count.
        seen.insert(line.substr(0, line.size() - body.size()));
    }
    EXPECT_EQ(seen.size(), lines.size()) << "every line exactly once";
}

}  // namespace
