/*
 * Uploads and deletes through upload::TencentCOS and compares the results with what a shared local
 * peer recorded. SetUp resets the peer, installs a new error log and writes a working
 * configuration, which single tests then damage on purpose. A store is built from the
 * configuration current at that moment, so each change comes before the store it is meant for. The
 * upload returns a key without the path prefix, and the same key is what a delete expects.
 */
#include <gtest/gtest.h>

#include <regex>

#include "config/server.h"
#include "global/global.h"
#include "platform/log/logger.h"
#include "support/error_log.h"
#include "support/qiniu_cos_peer.h"
#include "utils/upload/tencent_cos.h"

// The Tencent COS store against the local peer over HTTPS (a certificate made for the bucket's host), which checks
// every request's signature with the vendor's SDK: round trips, the service's errors and the failures' log lines.

namespace {

using nlohmann::json;

const std::string kBucket = "examplebucket-1250000000";
const std::string kRegion = "ap-guangzhou";
// Built from the two strings above, giving examplebucket-1250000000.cos.ap-guangzhou.myqcloud.com.
// Globals in one source file are initialised in order of definition, so this must stay below them.
const std::string kHost = kBucket + ".cos." + kRegion + ".myqcloud.com";
// The peer and the store's configuration both read this object, so their keys cannot drift apart.
const json kAccount = {
    {"secretId", "AKIDtest id"}, {"secretKey", "test+secret/key="}, {"bucket", kBucket}, {"region", kRegion}};

class CosStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer_ = new testsupport::QiniuCosPeer(json::object(), kAccount, {kHost}); }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    // Writes every setting the tests change, including the secret key and the CA file, so a test
    // may leave them altered.
    void SetUp() override {
        peer_->Reset();
        log_ = std::make_shared<testsupport::ErrorLog>();
        global::SetLog(log_);
        global::UpdateConfig([&](config::Server& s) {
            s.system.oss_type = "tencent-cos";
            s.tencent_cos.bucket = kBucket;
            s.tencent_cos.region = kRegion;
            s.tencent_cos.secret_id = kAccount["secretId"];
            s.tencent_cos.secret_key = kAccount["secretKey"];
            // The address used for showing files. Uploads do not go there: they are sent to the
            // bucket's host, which the connect-to entry leads to the peer.
            s.tencent_cos.base_url = peer_->url() + "/cos";
            s.tencent_cos.path_prefix = "uploads/media";
            s.outbound.connect_to = peer_->ConnectTo({kHost});
            s.outbound.ca_file = peer_->cert().string();
        });
    }
    // Copies the recorded requests into a vector that can be indexed and stays fixed while the
    // peer records more. The test's own fetches are not among them: one upload and one fetch give
    // a single call.
    static std::vector<json> Calls() {
        std::vector<json> out;
        for (const json& r : peer_->Requests()) out.push_back(r);
        return out;
    }

    static testsupport::QiniuCosPeer* peer_;
    std::shared_ptr<testsupport::ErrorLog> log_;
};
testsupport::QiniuCosPeer* CosStore::peer_ = nullptr;

TEST_F(CosStore, UploadFetchAndDeleteThroughTheConfiguredBackEnd) {
    std::unique_ptr<upload::OSS> oss = upload::NewOss(global::Config(), global::Log());
    // A null here means another store was selected. ASSERT stops the test before the pointer is
    // used.
    ASSERT_NE(dynamic_cast<upload::TencentCOS*>(oss.get()), nullptr);

    std::string content;
    // Produces 3145745 bytes in which every byte value occurs, zero included, with a pattern that
    // repeats only after 2048 bytes. The largest product is about 97.5 million and fits an int.
    for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) content += static_cast<char>((i * 31) >> 3);
    utils::Result<upload::Stored> stored = oss->UploadFile(peer_->Part("a b+ü (1).png", content, "image/png"));
    ASSERT_TRUE(stored) << stored.error().message << peer_->Stderr();
    // The key carries no prefix; the stored object name and the URL do.
    EXPECT_TRUE(std::regex_match(stored->key, std::regex("[0-9]{10}a b\\+ü \\(1\\)\\.png"))) << stored->key;
    // The address is the base address, the path prefix and the key, joined with slashes. The key
    // itself is ten digits followed by the original file name.
    EXPECT_EQ(stored->url, peer_->url() + "/cos/uploads/media/" + stored->key);

    const testsupport::HttpAnswer fetched = peer_->Fetch(stored->url);
    EXPECT_EQ(fetched.status, 200);
    EXPECT_TRUE(fetched.body == content) << "fetched " << fetched.body.size() << " bytes";

    std::vector<json> calls = Calls();
    ASSERT_EQ(calls.size(), 1u) << peer_->Requests().dump();
    EXPECT_EQ(calls[0]["method"], "PUT");
    EXPECT_EQ(calls[0]["host"], kHost);
    EXPECT_EQ(calls[0]["tls"], true);
    EXPECT_EQ(calls[0]["verified"], true);
    EXPECT_EQ(calls[0]["object"], "uploads/media/" + stored->key);

    // The key goes in without the prefix, and the recorded request below shows that the store put
    // it back.
    ASSERT_TRUE(oss->DeleteFile(stored->key));
    calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1]["method"], "DELETE");
    EXPECT_EQ(calls[1]["verified"], true);
    EXPECT_EQ(calls[1]["object"], "uploads/media/" + stored->key);
    EXPECT_EQ(peer_->Fetch(stored->url).status, 404);
    EXPECT_TRUE(log_->Lines().empty());
}

// Runs several failures one after another against one log, whose full content is checked at the
// end.
TEST_F(CosStore, TheServicesErrorsComeBack) {
    // A wrong secret key: the signature does not match. A failed put is the service's error as it is.
    global::UpdateConfig([](config::Server& s) { s.tencent_cos.secret_key = "wrong secret"; });
    utils::Result<upload::Stored> badPut = upload::TencentCOS(global::Config(), global::Log()).UploadFile(peer_->Part("a.txt", "x"));
    ASSERT_FALSE(badPut);
    EXPECT_EQ(badPut.error().message, "403 SignatureDoesNotMatch: The Signature you specified is invalid.");
    utils::Result<void> badDelete = upload::TencentCOS(global::Config(), global::Log()).DeleteFile("1700000000a.txt");
    ASSERT_FALSE(badDelete);
    EXPECT_EQ(badDelete.error().message,
              "function bucketManager.Delete() Filed, err:403 SignatureDoesNotMatch: The Signature you specified is "
              "invalid.");
    // The right key is restored so that the next failures come from the peer's refusal and not
    // from the signature.
    global::UpdateConfig([](config::Server& s) { s.tencent_cos.secret_key = kAccount["secretKey"]; });

    // The right keys, but the service refuses.
    peer_->Refuse(true);
    utils::Result<upload::Stored> refused = upload::TencentCOS(global::Config(), global::Log()).UploadFile(peer_->Part("a.txt", "x"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "403 AccessDenied: Access Denied.");
    utils::Result<void> refusedDelete = upload::TencentCOS(global::Config(), global::Log()).DeleteFile("1700000000a.txt");
    ASSERT_FALSE(refusedDelete);
    EXPECT_EQ(refusedDelete.error().message,
              "function bucketManager.Delete() Filed, err:403 AccessDenied: Access Denied.");
    peer_->Refuse(false);

    // The peer's certificate is not trusted without the configured CA file.
    global::UpdateConfig([](config::Server& s) { s.outbound.ca_file.clear(); });
    // The CA file stays cleared for the rest of this test. The last case is not affected, because
    // it already fails while opening the file.
    EXPECT_FALSE(upload::TencentCOS(global::Config(), global::Log()).UploadFile(peer_->Part("a.txt", "x")));

    upload::FilePart gone = peer_->Part("a.txt", "x");
    std::filesystem::remove(gone.path);
    utils::Result<upload::Stored> unreadable = upload::TencentCOS(global::Config(), global::Log()).UploadFile(gone);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message, "function file.Open() Filed, err:No such file or directory");

    // Six operations failed but only three are logged: the two deletes and the file that could not
    // be opened. A failed put is returned without a log line.
    EXPECT_EQ(log_->Lines(),
              (std::vector<std::string>{
                  "function bucketManager.Delete() Filed err=403 SignatureDoesNotMatch: The Signature you specified "
                  "is invalid.",
                  "function bucketManager.Delete() Filed err=403 AccessDenied: Access Denied.",
                  "function file.Open() Filed err=No such file or directory",
              }));
}

TEST_F(CosStore, NamesThatWouldLeaveThePrefixAreRefused) {
    // A file name or stored key with "." or ".." segments would address another object once the path is resolved.
    for (const std::string name : {"/../../secret.txt", "/./a.txt", "/.."}) {
        SCOPED_TRACE(name);
        // The store puts ten digits in front of the name. A name that starts with a slash
        // therefore leaves the digits as a segment of their own, as in
        // "1700000000/../../secret.txt", and the dots after it become real path segments.
        EXPECT_FALSE(upload::TencentCOS(global::Config(), global::Log()).UploadFile(peer_->Part(name, "x")));
    }
    // A delete uses the key without adding digits, so a bare ".." already counts. Under
    // uploads/media, "x/../../a.txt" would resolve to uploads/a.txt.
    for (const std::string key : {"../other/a.txt", "x/../../a.txt", "..", "."}) {
        SCOPED_TRACE(key);
        utils::Result<void> r = upload::TencentCOS(global::Config(), global::Log()).DeleteFile(key);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().message.starts_with("function bucketManager.Delete() Filed, err:")) << r.error().message;
    }
    // The refusal happens before anything is sent, so the peer has seen no request from either
    // loop.
    EXPECT_TRUE(peer_->Requests().empty()) << peer_->Requests().dump();

    // Dots inside a segment are ordinary names.
    utils::Result<upload::Stored> dotted = upload::TencentCOS(global::Config(), global::Log()).UploadFile(peer_->Part("..a..b.", "x"));
    // Here the digits and the name form one segment, such as "1700000000..a..b.", which is neither
    // "." nor "..".
    ASSERT_TRUE(dotted) << dotted.error().message;
    EXPECT_TRUE(upload::TencentCOS(global::Config(), global::Log()).DeleteFile(dotted->key));
}

}  // namespace
