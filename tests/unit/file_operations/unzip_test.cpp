/*
 * Builds small archives with libzip and checks what Unzip leaves on disk. MakeZip writes the given
 * items, Unzip unpacks them into dest_, and Listing turns a folder into a set of relative paths,
 * so a stray file under it shows up as a difference. CopyTree is tested on trees of its own under
 * the same scratch root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "utils/file_operations.h"

// Unpacking archives built here with libzip, hostile ones included, and the merging copy into a tree.

namespace {

namespace fs = std::filesystem;

struct Item {
    std::string name;
    std::string content;
    std::uint32_t mode = 0;  // unix mode with its file type; 0: none recorded
};

// Writes `items` as a zip archive at `path` (stored names exactly as given).
void MakeZip(const fs::path& path, const std::vector<Item>& items) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const Item& item : items) {
        zip_int64_t index;
        if (item.name.ends_with("/")) {
            index = zip_dir_add(z, item.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            // With the last argument 0 libzip borrows the buffer and reads it at zip_close, so
            // items must stay alive until then.
            zip_source_t* src = zip_source_buffer(z, item.content.data(), item.content.size(), 0);
            index = zip_file_add(z, item.name.c_str(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
        }
        ASSERT_GE(index, 0) << item.name << ": " << zip_strerror(z);
        if (item.mode != 0) {
            // Zip keeps the unix mode in the upper 16 bits of the external attributes: 0100755 is
            // 0x81ED, stored as 0x81ED0000.
            ASSERT_EQ(zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                       item.mode << 16),
                      0);
        }
    }
    ASSERT_EQ(zip_close(z), 0);
}

// Every path under `dir`, relative to it (none when it is missing).
std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.insert(fs::relative(e.path(), dir).string());
    return out;
}

class Unzip : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(::testing::TempDir()) / ("unzip_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        // dest_ is left for Unzip to create. It lies two levels below root_, so the parent steps
        // used in the tests would end in outside, where Listing(root_) can see them.
        fs::create_directories(root_ / "outside");
        archive_ = root_ / "outside" / "in.zip";
        dest_ = root_ / "outside" / "work";
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_, archive_, dest_;
};

TEST_F(Unzip, RefusesHostileEntriesBeforeWritingAnything) {
    struct Case {
        const char* what;
        Item bad;
    };
    // "p/.." would only reach dest_ itself and is still refused, so a parent step is judged by its
    // presence and not by where it leads. A backslash is an ordinary character in a POSIX file
    // name, yet it is refused too.
    const Case cases[] = {
        {"parent step first", {"../evil.txt", "x"}},
        {"parent step inside", {"p/a/../../../evil.txt", "x"}},
        {"bare parent step", {"p/..", "x"}},
        {"absolute", {"/tmp/evil.txt", "x"}},
        {"backslashes", {"..\\evil.txt", "x"}},
        {"drive letter", {"C:/evil.txt", "x"}},
        {"symbolic link", {"p/link", "/etc", S_IFLNK | 0777}},
        {"device", {"p/dev", "", S_IFCHR | 0644}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dest_);
        // A good entry comes first: the refusal must come before it is written.
        MakeZip(archive_, {{"p/good.txt", "good"}, c.bad});
        const auto out = utils::Unzip(archive_.string(), dest_.string());
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().message, c.bad.name + " 文件名不合法");
        EXPECT_TRUE(Listing(dest_).empty());
        // outside/work is in the list: the destination folder itself is made even when the archive
        // is refused.
        EXPECT_EQ(Listing(root_), (std::set<std::string>{"outside", "outside/in.zip", "outside/work"}));
    }
}

TEST_F(Unzip, CapsEntriesAndInflatedBytes) {
    // The directory entry counts too, making four: a limit of 3 refuses and a limit of 4 is still
    // allowed.
    MakeZip(archive_, {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d/", ""}});
    EXPECT_FALSE(utils::Unzip(archive_.string(), dest_.string(), {.max_entries = 3}));
    EXPECT_TRUE(Listing(dest_).empty());
    EXPECT_TRUE(utils::Unzip(archive_.string(), dest_.string(), {.max_entries = 4}));

    fs::remove_all(dest_);
    // 64 KiB of zeros deflate to a few hundred bytes.
    MakeZip(archive_, {{"small", "x"}, {"zeros", std::string(64 * 1024, '\0')}});
    // The archive must stay far below the cap, so that only the inflated size can trigger the
    // refusal.
    ASSERT_LT(fs::file_size(archive_), 4096u);
    // The two files inflate to 1 + 65536 = 65537 bytes, one over this cap and exactly the cap used
    // in the last call.
    const auto bomb = utils::Unzip(archive_.string(), dest_.string(), {.max_total_bytes = 64 * 1024});
    ASSERT_FALSE(bomb);
    EXPECT_NE(bomb.error().message.find("more than 65536 bytes"), std::string::npos) << bomb.error().message;
    // "small" alone would fit, but it is not left behind either.
    EXPECT_TRUE(Listing(dest_).empty());
    EXPECT_TRUE(utils::Unzip(archive_.string(), dest_.string(), {.max_total_bytes = 64 * 1024 + 1}));
}

TEST_F(Unzip, UnpacksDirectoriesAndFilesWithTheirModes) {
    MakeZip(archive_, {{"p/", ""},
                       {"p/server/plugin/x/run.sh", "#!/bin/sh\n", S_IFREG | 0755},
                       {"p/web/plugin/x/a.js", "var a;\n"},
                       {"p/./b.txt", "b", S_IFREG | 04755}});
    const auto out = utils::Unzip(archive_.string(), dest_.string());
    ASSERT_TRUE(out) << out.error().message;
    const std::string d = dest_.string();
    // Results are in archive order, without a trailing slash and with "./" resolved. Folders that
    // only appear inside a path, such as p/server, are created but not reported.
    EXPECT_EQ(*out, (std::vector<std::string>{d + "/p", d + "/p/server/plugin/x/run.sh", d + "/p/web/plugin/x/a.js",
                                              d + "/p/b.txt"}));
    EXPECT_EQ(fs::status(dest_ / "p/server/plugin/x/run.sh").permissions() & fs::perms::all, fs::perms(0755));
    // perms::mask also covers the set-id and sticky bits, which perms::all leaves out, so 04755
    // has to arrive as plain 0755.
    EXPECT_EQ(fs::status(dest_ / "p/b.txt").permissions() & fs::perms::mask, fs::perms(0755)) << "no set-id bits";
    std::ifstream in(dest_ / "p/web/plugin/x/a.js");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "var a;\n");
}

TEST_F(Unzip, NeverWritesThroughALinkAlreadyInTheFolder) {
    fs::create_directories(dest_);
    fs::create_directory_symlink(root_, dest_ / "p");
    MakeZip(archive_, {{"p/evil.txt", "x"}});
    EXPECT_FALSE(utils::Unzip(archive_.string(), dest_.string()));
    EXPECT_FALSE(fs::exists(root_ / "evil.txt"));
}

TEST_F(Unzip, CopyTreeMergesSkipsSystemDebrisAndRefusesLinks) {
    const fs::path from = root_ / "from", to = root_ / "to";
    fs::create_directories(from / "x/__MACOSX");
    fs::create_directories(to / "x");
    std::ofstream(from / "x/a.txt") << "new";
    std::ofstream(from / "x/.DS_Store") << "junk";
    std::ofstream(from / "x/__MACOSX/b") << "junk";
    std::ofstream(to / "x/a.txt") << "old";
    std::ofstream(to / "x/keep.txt") << "kept";
    ASSERT_TRUE(utils::CopyTree(from.string(), to.string()));
    EXPECT_EQ(Listing(to), (std::set<std::string>{"x", "x/a.txt", "x/keep.txt"}));
    std::ifstream in(to / "x/a.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");

    // A link in the source is not followed; nor is one in the destination.
    fs::create_symlink("/etc/passwd", from / "x/passwd");
    EXPECT_FALSE(utils::CopyTree(from.string(), to.string()));
    EXPECT_FALSE(fs::exists(to / "x/passwd"));
    // Removed so that the next refusal can come only from the link in the destination.
    fs::remove(from / "x/passwd");
    const fs::path elsewhere = root_ / "elsewhere";
    fs::create_directories(elsewhere);
    // The folder must go first, since a link cannot be created over an existing name. A copy that
    // followed the link would put a.txt into elsewhere.
    fs::remove_all(to / "x");
    fs::create_directory_symlink(elsewhere, to / "x");
    EXPECT_FALSE(utils::CopyTree(from.string(), to.string()));
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
