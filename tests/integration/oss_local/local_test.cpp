#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "config/server.h"
#include "global/global.h"
#include "platform/crypto/digest.h"
#include "support/error_log.h"
#include "utils/upload/oss.h"

// The local-disk store: file names, copies, failures and which keys a delete may touch.

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class LocalStore : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(::testing::TempDir()) / ("oss_local_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        store_ = root_ / "uploads" / "file";  // missing, with a missing parent
        log_ = std::make_shared<testsupport::ErrorLog>();
        global::SetLog(log_);
        UseStore(store_.string());
    }
    void TearDown() override { fs::remove_all(root_); }

    static void UseStore(const std::string& store) {
        global::UpdateConfig([&](config::Server& s) {
            s.local.path = "uploads/file";
            s.local.store_path = store;
        });
    }
    upload::FilePart Part(const std::string& name, const std::string& content) {
        const fs::path src = root_ / ("src_" + std::to_string(++parts_));
        std::ofstream(src, std::ios::binary) << content;
        return {name, content.size(), "text/plain", {}, src.string()};
    }

    fs::path root_, store_;
    int parts_ = 0;
    std::shared_ptr<testsupport::ErrorLog> log_;
};

TEST_F(LocalStore, NamesAreTheStemDigestTheTimeAndTheExtension) {
    struct Case {
        std::string filename, stem, ext;
    };
    const Case cases[] = {
        {"a.tar.gz", "a.tar", ".gz"}, {"README", "README", ""},
        {"a.b/c", "a.b/c", ""},  // the only dot lies before the last slash
        {".env", "", ".env"},         {"报告 final.pdf", "报告 final", ".pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filename);
        const std::string content = "content of " + c.filename;
        utils::Result<upload::Stored> r = upload::Local().UploadFile(Part(c.filename, content));
        ASSERT_TRUE(r) << r.error().message;
        const std::regex shape(crypto::Md5Hex(c.stem) + "_20[0-9]{12}" +
                               std::regex_replace(c.ext, std::regex("\\."), "\\."));
        EXPECT_TRUE(std::regex_match(r->key, shape)) << r->key;
        EXPECT_EQ(r->url, "uploads/file/" + r->key);
        EXPECT_EQ(ReadAll(store_ / r->key), content);
    }
}

TEST_F(LocalStore, AnyTypeButTheKnownStoresIsTheLocalDisk) {
    for (const char* type : {"local", "Local", "", "ftp", "LOCAL"}) {
        EXPECT_NE(dynamic_cast<upload::Local*>(upload::NewOssFor(type).get()), nullptr) << type;
    }
}

TEST_F(LocalStore, FailuresCarryTheirStepAndAreLogged) {
    // The store path is a file, so the directory cannot be made.
    std::ofstream(root_ / "blocker") << "x";
    UseStore((root_ / "blocker" / "sub").string());
    utils::Result<upload::Stored> blocked = upload::Local().UploadFile(Part("a.txt", "x"));
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().message.starts_with("function os.MkdirAll() Filed, err:")) << blocked.error().message;
    EXPECT_EQ(log_->Count("function os.MkdirAll() Filed"), 1);

    UseStore(store_.string());
    upload::FilePart gone = Part("a.txt", "x");
    fs::remove(gone.path);
    utils::Result<upload::Stored> unreadable = upload::Local().UploadFile(gone);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message, "function file.Open() Filed, err:No such file or directory");
    EXPECT_EQ(log_->Count("function file.Open() Filed"), 1);
}

TEST_F(LocalStore, DeleteRemovesOnlyFilesInsideTheStore) {
    utils::Result<upload::Stored> kept = upload::Local().UploadFile(Part("keep.txt", "keep"));
    ASSERT_TRUE(kept);
    const fs::path outside = root_ / "outside.txt";
    std::ofstream(outside) << "precious";
    fs::create_directories(store_ / "x");
    fs::create_symlink(outside, store_ / "link.txt");

    // Keys a client could have written into a stored row, each leading outside the store.
    for (const std::string& key :
         std::vector<std::string>{"../../outside.txt", "x/../../../outside.txt", outside.string(),
                                  "/" + outside.string(), "link.txt", "..", "", "."}) {
        SCOPED_TRACE(key);
        utils::Result<void> r = upload::Local().DeleteFile(key);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().message.starts_with("本地文件删除失败, err:")) << r.error().message;
    }
    EXPECT_EQ(ReadAll(outside), "precious");
    EXPECT_TRUE(fs::exists(store_ / kept->key));

    utils::Result<void> missing = upload::Local().DeleteFile("nothing-here.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "本地文件删除失败, err:No such file or directory");

    ASSERT_TRUE(upload::Local().DeleteFile(kept->key));
    EXPECT_FALSE(fs::exists(store_ / kept->key));
    EXPECT_TRUE(log_->Lines().empty()) << "a delete logs nothing";
}

}  // namespace
