/*
 * Checks the file watcher against real files in temporary directories. Most tests write a starting
 * file, attach a watcher whose callback feeds a Recorder, change the file in one particular way,
 * and wait for an event with the expected content or kind. The callback and the test body share
 * the Recorder's list under its mutex. In each such test the Recorder is declared before its
 * watcher, so the watcher is destroyed first and the callback never outlives the object it points
 * to.
 */
#include "platform/fs/file_watcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "support/process.h"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string, so an event that arrives after a removal is
// recorded with empty content instead of failing.
std::string ReadAll(const stdfs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncating and writing are separate steps on the same inode, so a reader may briefly see an
// empty file. The stream closes on return, so the whole text is in the file by then.
void WriteInPlace(const stdfs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::trunc);
    out << text;
}

void ReplaceByRename(const stdfs::path& p, const std::string& text) {
    // The temporary file sits in the same directory, which keeps the rename on one filesystem and
    // therefore atomic: "config.yaml" is prepared as ".tmp-config.yaml". A reader sees the old or
    // the new text, never a part.
    stdfs::path tmp = p.parent_path() / (".tmp-" + p.filename().string());
    WriteInPlace(tmp, text);
    stdfs::rename(tmp, p);
}

// Points `link` at `target` in one step, as a deployment tool swaps a link.
void SwapLink(const stdfs::path& link, const stdfs::path& target) {
    // A symlink cannot be created over an existing name, so the new link is made as
    // "config.yaml.swap" and renamed over the old one. The rename replaces the link itself, not
    // the file it points to.
    stdfs::path tmp = link.parent_path() / (link.filename().string() + ".swap");
    stdfs::create_symlink(target, tmp);
    stdfs::rename(tmp, link);
}

// Records every event with the file's content as the callback saw it.
class Recorder {
public:
    explicit Recorder(stdfs::path file) : file_(std::move(file)) {}

    // The returned callback holds a bare pointer to this Recorder, which must stay in place while
    // a watcher can still call it.
    fswatch::FileWatcher::Callback Callback() {
        return [this](const fswatch::Event& e) {
            // The read happens before the lock is taken, so file access does not hold up a waiting
            // test. The content is that of the moment of the callback and may be newer than the
            // change that caused the event.
            std::string content = ReadAll(file_);
            std::lock_guard lock(mu_);
            events_.push_back({e, content});
            cv_.notify_all();
        };
    }

    struct Seen {
        fswatch::Event event;
        std::string content;
    };

    // Waits (bounded, so a broken watcher fails instead of hanging) until some event satisfies `pred`.
    template <class Pred>
    bool WaitFor(Pred pred) {
        // The predicate runs with the mutex held, so it must not call Events() or WaitFor() on the
        // same Recorder, which would deadlock.
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, 15s, [&] {
            // The whole history is scanned on each wake-up, so an event that arrived before the
            // call counts too.
            for (const Seen& s : events_)
                if (pred(s)) return true;
            return false;
        });
    }
    std::vector<Seen> Events() {
        std::lock_guard lock(mu_);
        // Returns a copy, so callers can loop over it while the callback goes on appending.
        return events_;
    }

private:
    stdfs::path file_;
    std::mutex mu_;
    std::condition_variable cv_;
    // Guarded by mu_. It only grows, so an event found once by WaitFor is also in any later copy.
    std::vector<Seen> events_;
};

fswatch::WatchOptions Fast() { return {20ms, 200ms}; }

TEST(FileWatcher, WriteInPlaceIsReportedWithTheFileName) {
    testsupport::TempDir dir;
    stdfs::path file = dir.path() / "config.yaml";
    WriteInPlace(file, "v1");
    Recorder rec(file);
    fswatch::FileWatcher watcher(file, rec.Callback(), Fast());

    // The unrelated write comes first, so a wrongly reported event for it would tend to be in the
    // list by the time "v2" is seen.
    WriteInPlace(dir.path() / "other.txt", "noise");
    WriteInPlace(file, "v2");
    ASSERT_TRUE(rec.WaitFor([](auto& s) { return s.content == "v2"; }));
    for (const auto& s : rec.Events()) {
        EXPECT_EQ(s.event.name, file.string());  // the other file of the directory is never reported
        EXPECT_TRUE(s.event.change == fswatch::Change::Written || s.event.change == fswatch::Change::Created);
    }
    EXPECT_TRUE(watcher.Active());
}

TEST(FileWatcher, ReplacementByRenameIsSeenAgainAndAgain) {
    testsupport::TempDir dir;
    stdfs::path file = dir.path() / "config.yaml";
    WriteInPlace(file, "v1");
    Recorder rec(file);
    fswatch::FileWatcher watcher(file, rec.Callback(), Fast());

    // Each rename puts a new inode in place: the directory watch must keep seeing them.
    for (std::string v : {"v2", "v3", "v4"}) {
        ReplaceByRename(file, v);
        // Waiting inside the loop makes each version visible by itself before the next rename can
        // cover it.
        ASSERT_TRUE(rec.WaitFor([&](auto& s) { return s.content == v; })) << v;
    }
    EXPECT_EQ(rec.Events().back().event.change, fswatch::Change::Created);
}

TEST(FileWatcher, BurstEndsWithTheFinalContent) {
    testsupport::TempDir dir;
    stdfs::path file = dir.path() / "config.yaml";
    WriteInPlace(file, "start");
    Recorder rec(file);
    fswatch::FileWatcher watcher(file, rec.Callback(), Fast());

    // Even steps rename and odd steps write in place, with no waiting between them. Intermediate
    // versions may be merged or missed; only the last one, i = 299 and so an in-place write, has
    // to arrive.
    for (int i = 0; i < 300; ++i) {
        if (i % 2) WriteInPlace(file, "v" + std::to_string(i));
        else ReplaceByRename(file, "v" + std::to_string(i));
    }
    ASSERT_TRUE(rec.WaitFor([](auto& s) { return s.content == "v299"; }));
}

TEST(FileWatcher, SymbolicLinkRetargetIsSeen) {
    testsupport::TempDir dir;
    stdfs::path file = dir.path() / "config.yaml";
    WriteInPlace(dir.path() / "a.yaml", "from-a");
    WriteInPlace(dir.path() / "b.yaml", "from-b");
    stdfs::create_symlink("a.yaml", file);
    Recorder rec(file);
    fswatch::FileWatcher watcher(file, rec.Callback(), Fast());

    SwapLink(file, "b.yaml");
    ASSERT_TRUE(rec.WaitFor([](auto& s) { return s.content == "from-b"; }));
    EXPECT_EQ(rec.Events().back().event.change, fswatch::Change::Retargeted);

    // The new target is followed: writing it in place is a change of the file.
    WriteInPlace(dir.path() / "b.yaml", "b-edited");
    ASSERT_TRUE(rec.WaitFor([](auto& s) { return s.content == "b-edited"; }));
    EXPECT_TRUE(stdfs::is_symlink(file));
}

TEST(FileWatcher, LinkSwapOneLevelUpIsSeen) {
    // The layout a mounted configuration volume uses: the file is a link through "..data", and an update swaps
    // "..data" to a new directory and deletes the old one.
    testsupport::TempDir dir;
    const stdfs::path& d = dir.path();
    stdfs::create_directories(d / "..v1");
    stdfs::create_directories(d / "..v2");
    WriteInPlace(d / "..v1" / "config.yaml", "first");
    WriteInPlace(d / "..v2" / "config.yaml", "second");
    stdfs::create_symlink("..v1", d / "..data");
    // The path now resolves in two hops: config.yaml to ..data/config.yaml, then to
    // ..v1/config.yaml, which reads "first". Swapping ..data alone changes the result to "second",
    // while config.yaml itself is not touched.
    stdfs::create_symlink("..data/config.yaml", d / "config.yaml");
    stdfs::path file = d / "config.yaml";
    Recorder rec(file);
    fswatch::FileWatcher watcher(file, rec.Callback(), Fast());

    SwapLink(d / "..data", "..v2");
    stdfs::remove_all(d / "..v1");
    ASSERT_TRUE(rec.WaitFor([](auto& s) { return s.content == "second"; }));
    auto events = rec.Events();
    // Takes the first event that saw the new content, not the last, because deleting ..v1 may add
    // later ones. WaitFor has already found a match, so the iterator is valid.
    auto swap = std::find_if(events.begin(), events.end(), [](auto& s) { return s.content == "second"; });
    EXPECT_EQ(swap->event.change, fswatch::Change::Retargeted);
    EXPECT_EQ(swap->event.name, (d / "..data").string());
    EXPECT_TRUE(watcher.Active());

    WriteInPlace(d / "..v2" / "config.yaml", "second-edited");
    ASSERT_TRUE(rec.WaitFor([](auto& s) { return s.content == "second-edited"; }));
}

TEST(FileWatcher, TargetInAnotherDirectoryIsWatchedToo) {
    testsupport::TempDir a, b;
    WriteInPlace(b.path() / "real.yaml", "one");
    stdfs::path file = a.path() / "config.yaml";
    stdfs::create_symlink(b.path() / "real.yaml", file);
    Recorder rec(file);
    fswatch::FileWatcher watcher(file, rec.Callback(), Fast());

    WriteInPlace(b.path() / "real.yaml", "two");
    ASSERT_TRUE(rec.WaitFor([](auto& s) { return s.content == "two"; }));
    // The event names the real target rather than the link. The directory is canonicalised because
    // the temporary path may itself run through links.
    EXPECT_EQ(rec.Events().back().event.name, (stdfs::canonical(b.path()) / "real.yaml").string());
}

TEST(FileWatcher, RemovalEndsWatching) {
    testsupport::TempDir dir;
    stdfs::path file = dir.path() / "config.yaml";
    WriteInPlace(file, "v1");
    Recorder rec(file);
    fswatch::FileWatcher watcher(file, rec.Callback(), Fast());

    stdfs::remove(file);
    ASSERT_TRUE(rec.WaitFor([](auto& s) { return s.event.change == fswatch::Change::Removed; }));
    // Checked right after the Removed event is recorded, so the watcher has to turn inactive
    // before it calls back, not afterwards.
    EXPECT_FALSE(watcher.Active());
    std::size_t seen = rec.Events().size();

    // A second watcher proves the re-created file was noticed by the system; the first one stays silent.
    Recorder witness_rec(file);
    // The file does not exist at this point, only its directory: that is enough to start a
    // watcher, in contrast to MissingDirectoryIsAnError.
    fswatch::FileWatcher witness(file, witness_rec.Callback(), Fast());
    WriteInPlace(file, "v2");
    ASSERT_TRUE(witness_rec.WaitFor([](auto& s) { return s.content == "v2"; }));
    EXPECT_EQ(rec.Events().size(), seen);
    EXPECT_FALSE(watcher.Active());
}

TEST(FileWatcher, RemovingTheDirectoryEndsWatching) {
    testsupport::TempDir dir;
    stdfs::path sub = dir.path() / "conf";
    stdfs::create_directories(sub);
    stdfs::path file = sub / "config.yaml";
    WriteInPlace(file, "v1");
    Recorder rec(file);
    fswatch::FileWatcher watcher(file, rec.Callback(), Fast());

    stdfs::remove_all(sub);
    ASSERT_TRUE(rec.WaitFor([](auto& s) { return s.event.change == fswatch::Change::Removed; }));
    EXPECT_FALSE(watcher.Active());
}

TEST(FileWatcher, MissingDirectoryIsAnError) {
    testsupport::TempDir dir;
    EXPECT_THROW(fswatch::FileWatcher(dir.path() / "nope" / "config.yaml", [](const fswatch::Event&) {}),
                 std::system_error);
}

TEST(FileWatcher, StopEndsWatchingAndMayBeRepeated) {
    testsupport::TempDir dir;
    stdfs::path file = dir.path() / "config.yaml";
    WriteInPlace(file, "v1");
    Recorder rec(file);
    fswatch::FileWatcher watcher(file, rec.Callback(), Fast());
    watcher.Stop();
    EXPECT_FALSE(watcher.Active());
    // The second call must be harmless, and so must the destructor that follows on a watcher
    // already stopped.
    watcher.Stop();
}

}  // namespace
