/*
 * Runs directory creation, file moves, the existence check and zip writing on a scratch folder
 * that the fixture makes before a test and removes after it. Write puts source files in place, the
 * function under test acts on them, and results are mostly read back with std::filesystem or
 * libzip. P turns a relative name into a full path; the zip test instead works from inside the
 * folder, because its entry names come from the relative paths.
 */
#include "utils/file_operations.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include "global/global.h"

#include <filesystem>
#include <fstream>
#include <map>

// Directory creation, moves into a tree and zip archives, on a scratch folder.

namespace {

namespace fs = std::filesystem;

class FileOperations : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at once out of each other's folder.
        root_ = fs::path(::testing::TempDir()) / ("file_ops_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string P(const std::string& rel) const { return (root_ / rel).string(); }
    void Write(const std::string& rel, const std::string& content) {
        fs::create_directories(fs::path(P(rel)).parent_path());
        // The temporary stream closes the file at the end of the statement, so the content is
        // there for the next reader.
        std::ofstream(P(rel), std::ios::binary) << content;
    }
    fs::path root_;
};

TEST_F(FileOperations, CreateDirMakesParentsAndRefusesAFileInTheWay) {
    // The repeated path shows that an existing directory counts as success.
    ASSERT_TRUE(utils::CreateDir({P("a/b/c"), P("a/b/c"), P("d")}, global::Log()));
    EXPECT_TRUE(fs::is_directory(P("a/b/c")));
    EXPECT_TRUE(fs::is_directory(P("d")));
    Write("file", "x");
    // Paths are taken in order and nothing is rolled back: "e" is made, then "file" stops the
    // call.
    const utils::Result<void> blocked = utils::CreateDir({P("e"), P("file")}, global::Log());
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message, "存在同名文件");
    EXPECT_TRUE(fs::is_directory(P("e"))) << "directories before the clash are made";
}

TEST_F(FileOperations, FileMoveCreatesTheTargetDirectory) {
    Write("src/a.txt", "content");
    ASSERT_TRUE(utils::FileMove(P("src/a.txt"), P("tree/x/y/a.txt")));
    EXPECT_FALSE(fs::exists(P("src/a.txt")));
    std::ifstream in(P("tree/x/y/a.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "content");
    // No target: nothing moves.
    Write("src/b.txt", "b");
    ASSERT_TRUE(utils::FileMove(P("src/b.txt"), ""));
    EXPECT_TRUE(fs::exists(P("src/b.txt")));
    EXPECT_FALSE(utils::FileMove(P("src/missing.txt"), P("tree/m.txt")));
}

TEST_F(FileOperations, FileExistIsFalseForDirectories) {
    Write("f", "x");
    EXPECT_TRUE(utils::FileExist(P("f")));
    // P("") is the folder with a trailing slash, so both spellings of a directory are tried.
    EXPECT_FALSE(utils::FileExist(P("")));
    EXPECT_FALSE(utils::FileExist(root_.string()));
    EXPECT_FALSE(utils::FileExist(P("nothing")));
}

TEST_F(FileOperations, ZipFilesNamesEntriesByTheRewrittenPathAndDeflates) {
    ::chdir(root_.c_str());
    const std::string big(100000, 'a');
    Write("autocode_template/server/book/api/Book.cpp", big);
    Write("autocode_template/web/book/api/book.js", "export {}");
    // "autocode_template/" is replaced by the empty last argument, so the first entry becomes
    // "server/book/api/Book.cpp".
    ASSERT_TRUE(utils::ZipFiles(
        "out.zip", {"autocode_template/server/book/api/Book.cpp", "autocode_template/web/book/api/book.js"},
        "autocode_template/", ""));
    int err = 0;
    zip_t* z = zip_open("out.zip", ZIP_RDONLY, &err);
    ASSERT_NE(z, nullptr) << err;
    std::map<std::string, std::pair<std::string, int>> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        std::string content(st.size, '\0');
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(zip_fread(f, content.data(), st.size), static_cast<zip_int64_t>(st.size));
        zip_fclose(f);
        entries[st.name] = {content, st.comp_method};
    }
    zip_close(z);
    // Checked first because operator[] below would quietly insert an empty entry for a missing
    // name.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries["server/book/api/Book.cpp"].first, big);
    EXPECT_EQ(entries["server/book/api/Book.cpp"].second, ZIP_CM_DEFLATE);
    EXPECT_EQ(entries["web/book/api/book.js"].first, "export {}");

    // A missing file fails the archive.
    EXPECT_FALSE(utils::ZipFiles("bad.zip", {"autocode_template/none.h"}, "", ""));
}

}  // namespace
