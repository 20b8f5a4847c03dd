/*
 * Uploads and deletes through upload::Local in a scratch directory and compares what is on disk
 * afterwards with the returned key, url, error and log lines. Before a test the fixture empties
 * its directory, points the global configuration at a store inside it and installs a recording
 * log. A store object is then built from global::Config() and global::Log() for each operation, so
 * a change of store path has to come before that construction. Part supplies the source file, and
 * the key in the result leads back to the stored copy.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <ctime>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include <filesystem>
#include <fstream>
#include <regex>

#include "config/server.h"
#include "global/global.h"
#include "platform/log/logger.h"
#include "platform/crypto/digest.h"
#include "support/error_log.h"
#include "utils/upload/oss.h"

// The local-disk store: file names, copies, failures and which keys a delete may touch.

namespace {

namespace fs = std::filesystem;

// The empty braces stand for the end-of-stream iterator. A file that cannot be opened reads as an
// empty string, so a missing copy shows up as a content mismatch and not as an exception.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class LocalStore : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs side by side apart. Tests within one process share the
        // directory, which is why it is wiped before it is made.
        root_ = fs::path(::testing::TempDir()) / ("oss_local_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        store_ = root_ / "uploads" / "file";  // missing, with a missing parent
        log_ = std::make_shared<testsupport::ErrorLog>();
        global::SetLog(log_);
        UseStore(store_.string());
    }
    void TearDown() override { fs::remove_all(root_); }

    // The two settings are independent: path is the prefix of the returned url, store_path the
    // directory written to. Tests can therefore move the store without changing the urls they
    // expect.
    static void UseStore(const std::string& store) {
        global::UpdateConfig([&](config::Server& s) {
            s.local.path = "uploads/file";
            s.local.store_path = store;
        });
    }
    // Parts with equal names still get separate source files, because the counter names the file
    // and the name travels only in the returned struct. The unnamed stream closes at the end of
    // its statement, so the bytes are on disk before an upload opens the path.
    upload::FilePart Part(const std::string& name, const std::string& content) {
        const fs::path src = root_ / ("src_" + std::to_string(++parts_));
        std::ofstream(src, std::ios::binary) << content;
        return {name, content.size(), "text/plain", {}, src.string()};
    }

    fs::path root_, store_;
    int parts_ = 0;
    std::shared_ptr<testsupport::ErrorLog> log_;
};

// The name splits at its last dot: "a.tar.gz" gives the stem "a.tar" and the extension ".gz".
// ".env" has nothing before its dot, so the whole name is the extension.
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
        utils::Result<upload::Stored> r = upload::Local(global::Config(), global::Log()).UploadFile(Part(c.filename, content));
        ASSERT_TRUE(r) << r.error().message;
        // "20" and twelve more digits make the fourteen-digit stamp of year, month, day, hour,
        // minute and second. The extension's dot is escaped so that it matches a dot alone, and
        // regex_match covers the whole key, so an added suffix would fail.
        const std::regex shape(crypto::Md5Hex(c.stem) + "_20[0-9]{12}" +
                               std::regex_replace(c.ext, std::regex("\\."), "\\."));
        EXPECT_TRUE(std::regex_match(r->key, shape)) << r->key;
        EXPECT_EQ(r->url, "uploads/file/" + r->key);
        EXPECT_EQ(ReadAll(store_ / r->key), content);
    }
}

TEST_F(LocalStore, AnyTypeButTheKnownStoresIsTheLocalDisk) {
    for (const char* type : {"local", "Local", "", "ftp", "LOCAL"}) {
        EXPECT_NE(dynamic_cast<upload::Local*>(upload::NewOssFor(type, global::Config(), global::Log()).get()), nullptr) << type;
    }
}

TEST_F(LocalStore, FailuresCarryTheirStepAndAreLogged) {
    // The store path is a file, so the directory cannot be made.
    std::ofstream(root_ / "blocker") << "x";
    // A directory below a regular file cannot be made even by root, so the failure does not depend
    // on who runs the test.
    UseStore((root_ / "blocker" / "sub").string());
    utils::Result<upload::Stored> blocked = upload::Local(global::Config(), global::Log()).UploadFile(Part("a.txt", "x"));
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().message.starts_with("function os.MkdirAll() Filed, err:")) << blocked.error().message;
    EXPECT_EQ(log_->Count("function os.MkdirAll() Filed"), 1);

    // The store path has to work again, so that the removed source is the one thing wrong with the
    // next upload.
    UseStore(store_.string());
    upload::FilePart gone = Part("a.txt", "x");
    fs::remove(gone.path);
    utils::Result<upload::Stored> unreadable = upload::Local(global::Config(), global::Log()).UploadFile(gone);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message, "function file.Open() Filed, err:No such file or directory");
    EXPECT_EQ(log_->Count("function file.Open() Filed"), 1);
}

// Uploads of one name in one second: each keeps its own file, and a file already under the name is never
// replaced. The names of this second and the next two are taken beforehand, so the clash happens for certain.
TEST_F(LocalStore, SameNameAtOnceGivesEachUploadItsOwnFile) {
    fs::create_directories(store_);
    const std::time_t now = std::time(nullptr);
    std::vector<fs::path> squatters;
    // Three names are taken, for now, now + 1 and now + 2. A squatter blocks an upload only if its
    // stamp has the store's own format and time zone, so a change to how the store builds names
    // must be repeated here.
    for (std::time_t t = now; t <= now + 2; ++t) {
        std::tm tm{};
        localtime_r(&t, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
        squatters.push_back(store_ / (crypto::Md5Hex("report") + "_" + stamp + ".pdf"));
        std::ofstream(squatters.back(), std::ios::binary) << "stored before";
    }
    constexpr int kUploads = 4;
    std::vector<upload::FilePart> parts;
    for (int i = 0; i < kUploads; ++i) parts.push_back(Part("report.pdf", "content " + std::to_string(i)));
    // Sized before the threads start, so each thread writes its own element without a lock or a
    // reallocation. A slot that was never filled would still hold the failure and stop the test
    // below.
    std::vector<utils::Result<upload::Stored>> results(kUploads, utils::Failure("not run"));
    // No thread passes the latch until the fourth has arrived, which makes the uploads overlap.
    std::latch start(kUploads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kUploads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] = upload::Local(global::Config(), global::Log()).UploadFile(parts[i]);
        });
    }
    for (auto& t : threads) t.join();
    std::set<std::string> keys;
    for (int i = 0; i < kUploads; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(results[i]) << results[i].error().message;
        keys.insert(results[i]->key);
        EXPECT_EQ(ReadAll(store_ / results[i]->key), "content " + std::to_string(i));
        EXPECT_EQ(results[i]->url, "uploads/file/" + results[i]->key);
    }
    // Equal keys would collapse in the set, so a size of four proves that the keys differ
    // pairwise.
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(kUploads));
    for (const auto& squatter : squatters) EXPECT_EQ(ReadAll(squatter), "stored before") << squatter;
}

// A write that fails half-way (here a file size limit of the process; a full disk fails the same way) leaves
// nothing under the new name, and the log says why.
TEST_F(LocalStore, AFailedWriteLeavesNoPartialFileAndLogsItsCause) {
    fs::create_directories(store_);
    // Written before the limit is lowered, since the limit holds for whatever file the process
    // writes. 256 KiB against 64 KiB makes the copy stop part of the way.
    const upload::FilePart big = Part("big.bin", std::string(256 * 1024, 'x'));
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // The signal's default action would end the test process.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    struct rlimit small = before;
    // Only the soft limit drops. An unprivileged process may raise it again up to the unchanged
    // hard limit. Limit and handler are put back before the first assertion on the result, because
    // a failing ASSERT leaves the test at once.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    utils::Result<upload::Stored> r = upload::Local(global::Config(), global::Log()).UploadFile(big);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("function io.Copy() Filed, err:")) << r.error().message;
    EXPECT_NE(r.error().message.find("File too large"), std::string::npos) << r.error().message;
    EXPECT_TRUE(fs::is_empty(store_)) << "a partial file was left in the store";
    const auto lines = log_->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("function io.Copy() Filed err=")) << lines[0];
    EXPECT_NE(lines[0].find("File too large"), std::string::npos) << lines[0];

    // The store works again once the limit is gone.
    EXPECT_TRUE(upload::Local(global::Config(), global::Log()).UploadFile(big));
}

TEST_F(LocalStore, DeleteRemovesOnlyFilesInsideTheStore) {
    utils::Result<upload::Stored> kept = upload::Local(global::Config(), global::Log()).UploadFile(Part("keep.txt", "keep"));
    ASSERT_TRUE(kept);
    // The store lies two levels below root_, so "../../outside.txt" names exactly this file. The
    // key that starts with "x/" needs the directory x on disk, or it would fail as a missing path
    // and not as one that leaves the store.
    const fs::path outside = root_ / "outside.txt";
    std::ofstream(outside) << "precious";
    fs::create_directories(store_ / "x");
    // By its name this key stays inside the store; only following the link shows that it leads
    // out.
    fs::create_symlink(outside, store_ / "link.txt");

    // Keys a client could have written into a stored row, each leading outside the store.
    for (const std::string& key :
         std::vector<std::string>{"../../outside.txt", "x/../../../outside.txt", outside.string(),
                                  "/" + outside.string(), "link.txt", "..", "", "."}) {
        SCOPED_TRACE(key);
        utils::Result<void> r = upload::Local(global::Config(), global::Log()).DeleteFile(key);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().message.starts_with("本地文件删除失败, err:")) << r.error().message;
    }
    EXPECT_EQ(ReadAll(outside), "precious");
    EXPECT_TRUE(fs::exists(store_ / kept->key));

    // A key inside the store with no file behind it fails too, with the system's own text after
    // the prefix.
    utils::Result<void> missing = upload::Local(global::Config(), global::Log()).DeleteFile("nothing-here.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "本地文件删除失败, err:No such file or directory");

    ASSERT_TRUE(upload::Local(global::Config(), global::Log()).DeleteFile(kept->key));
    EXPECT_FALSE(fs::exists(store_ / kept->key));
    EXPECT_TRUE(log_->Lines().empty()) << "a delete logs nothing";
}

}  // namespace
