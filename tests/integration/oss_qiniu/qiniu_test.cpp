/*
 * Drives the Qiniu store through its uploads and deletes and reads from the peer's records which
 * hosts were asked, over which scheme and whether the signature held. The peer lives as long as
 * the suite; before a test it is reset, the log is replaced and Configure writes a complete set of
 * working settings. Tests change single settings after Configure, then build a store from the
 * global configuration. An operation may cost one request or two, since a zone the store does not
 * know makes an upload ask the region service first.
 */
#include "utils/upload/qiniu.h"

#include <gtest/gtest.h>

#include <regex>

#include "config/server.h"
#include "global/global.h"
#include "platform/log/logger.h"
#include "support/error_log.h"
#include "support/qiniu_cos_peer.h"

// The Qiniu store against the local peer, which checks upload tokens and management signatures with the vendor's
// library: round trips through named zones and the region query, and the failures' texts and log lines.

namespace {

using nlohmann::json;

// One source for the peer and the configuration, so the two cannot drift apart. The spaces, plus,
// slash and equals sign in the keys test their encoding: the access key must reach the region
// query as "test+access+key".
const json kAccount = {{"accessKey", "test access key"}, {"secretKey", "test+secret/key="}, {"bucket", "media-bucket"}};

class QiniuStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        peer_ = new testsupport::QiniuCosPeer(kAccount, json::object(), testsupport::kQiniuHosts);
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override {
        peer_->Reset();
        log_ = std::make_shared<testsupport::ErrorLog>();
        global::SetLog(log_);
        Configure("ZoneHuadong", false, false);
    }

    // Writes all the Qiniu settings that the tests alter, so calling it also undoes an earlier
    // wrong secret or bucket. The route leads the vendor's host names to the peer, and its
    // certificate file lets https connections verify.
    static void Configure(const std::string& zone, bool https, bool cdn) {
        global::UpdateConfig([&](config::Server& s) {
            s.system.oss_type = "qiniu";
            s.qiniu.zone = zone;
            s.qiniu.bucket = kAccount["bucket"];
            s.qiniu.access_key = kAccount["accessKey"];
            s.qiniu.secret_key = kAccount["secretKey"];
            s.qiniu.img_path = peer_->url() + "/qiniu";
            s.qiniu.use_https = https;
            s.qiniu.use_cdn_domains = cdn;
            s.outbound.connect_to = peer_->ConnectTo(testsupport::kQiniuHosts);
            s.outbound.ca_file = peer_->cert().string();
        });
    }
    // The peer's record of each request to a vendor host, in order.
    static std::vector<json> Calls() {
        // A snapshot: requests made later do not appear in it, so a test calls again after its
        // next operation.
        std::vector<json> out;
        for (const json& r : peer_->Requests()) out.push_back(r);
        return out;
    }

    static testsupport::QiniuCosPeer* peer_;
    std::shared_ptr<testsupport::ErrorLog> log_;
};
testsupport::QiniuCosPeer* QiniuStore::peer_ = nullptr;

TEST_F(QiniuStore, UploadFetchAndDeleteThroughTheConfiguredBackEnd) {
    std::unique_ptr<upload::OSS> oss = upload::NewOss(global::Config(), global::Log());
    ASSERT_NE(dynamic_cast<upload::Qiniu*>(oss.get()), nullptr);

    // The content imitates the form encoding around it: line breaks and a line that starts like a
    // boundary. The loop adds bytes i * 7 cut to eight bits, so i = 37 gives 259 and is stored as
    // 3. Seven is odd, so the sequence runs through all 256 byte values, zero included.
    std::string content = "PNG\r\n--not-a-boundary\r\n";
    for (int i = 0; i < 20000; ++i) content += static_cast<char>(i * 7);
    // The quotes would end a quoted form field early if they were not escaped, yet they must come
    // back unchanged in the key.
    const std::string filename = "报告 \"final\".png";
    utils::Result<upload::Stored> stored = oss->UploadFile(peer_->Part(filename, content));
    ASSERT_TRUE(stored) << stored.error().message << peer_->Stderr();
    // The key is ten digits followed directly by the original name, as in "1700000000a.txt". The
    // dot is escaped in the pattern so that it matches itself alone.
    EXPECT_TRUE(std::regex_match(stored->key, std::regex("[0-9]{10}" + std::string("报告 \"final\"\\.png"))))
        << stored->key;
    EXPECT_EQ(stored->url, peer_->url() + "/qiniu/" + stored->key);

    const testsupport::HttpAnswer fetched = peer_->Fetch(stored->url);
    EXPECT_EQ(fetched.status, 200);
    EXPECT_TRUE(fetched.body == content) << "fetched " << fetched.body.size() << " bytes";

    // The upload alone is listed although the object has been fetched as well: reading it from the
    // peer's own address adds nothing to this record.
    std::vector<json> calls = Calls();
    ASSERT_EQ(calls.size(), 1u) << peer_->Requests().dump();
    EXPECT_EQ(calls[0]["host"], "up.qiniup.com");
    EXPECT_EQ(calls[0]["verified"], true);
    EXPECT_EQ(calls[0]["tls"], false);
    EXPECT_EQ(calls[0]["fields"]["x:name"], "github logo");
    EXPECT_EQ(calls[0]["fields"]["key"], stored->key);

    ASSERT_TRUE(oss->DeleteFile(stored->key));
    calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1]["host"], "rs.qbox.me");
    EXPECT_EQ(calls[1]["verified"], true);
    EXPECT_EQ(calls[1]["entry"]["key"], stored->key);
    EXPECT_EQ(peer_->Fetch(stored->url).status, 404);

    // A second delete is an error here, not a success. The error joins step and cause with ",
    // err:" and the log with " err=". Comparing the whole log also proves that the successful
    // steps before it logged nothing.
    utils::Result<void> again = oss->DeleteFile(stored->key);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "function bucketManager.Delete() Filed, err:no such file or directory");
    EXPECT_EQ(log_->Lines(),
              std::vector<std::string>{"function bucketManager.Delete() Filed err=no such file or directory"});
}

TEST_F(QiniuStore, ZonesChooseHostsAndUnknownZonesAskTheRegionService) {
    struct Case {
        std::string zone;
        bool https, cdn;
        std::string up_host, rs_host;
        bool queried;
    };
    // The zone picks the host family, the CDN flag picks "upload" over "up", and https changes the
    // scheme alone. The fifth and sixth names differ from a known zone just in letter case and are
    // still treated as unknown.
    const Case cases[] = {
        {"ZoneHuadong", false, false, "up.qiniup.com", "rs.qbox.me", false},
        {"ZoneHuadong", true, true, "upload.qiniup.com", "rs.qbox.me", false},
        {"ZoneHuabei", true, false, "up-z1.qiniup.com", "rs-z1.qbox.me", false},
        {"ZoneHuabei", false, true, "upload-z1.qiniup.com", "rs-z1.qbox.me", false},
        // Anything but the exact names: the region query service names the upload host, and deletes go to the
        // central resource host.
        {"zonehuadong", false, false, "up-peer.qiniup.com", "rs.qiniu.com", true},
        {"ZoneHuaDong", true, true, "up-peer.qiniup.com", "rs.qiniu.com", true},
        {"", false, false, "up-peer.qiniup.com", "rs.qiniu.com", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone + (c.https ? " https" : " http") + (c.cdn ? " cdn" : ""));
        peer_->Reset();
        Configure(c.zone, c.https, c.cdn);
        // Upload and delete use separate store objects, so nothing but the configuration and the
        // key passes from one to the other.
        utils::Result<upload::Stored> stored = upload::Qiniu(global::Config(), global::Log()).UploadFile(peer_->Part("a.txt", "zone " + c.zone));
        ASSERT_TRUE(stored) << stored.error().message;
        ASSERT_TRUE(upload::Qiniu(global::Config(), global::Log()).DeleteFile(stored->key));

        std::vector<json> calls = Calls();
        // Upload and delete make two requests, and the region query makes three. The delete does
        // not repeat the query, as a fourth request would show.
        ASSERT_EQ(calls.size(), c.queried ? 3u : 2u) << peer_->Requests().dump();
        // The index steps over the optional query, so the checks of the upload and the delete stay
        // the same for both kinds of zone.
        std::size_t i = 0;
        if (c.queried) {
            EXPECT_EQ(calls[i]["host"], "uc.qiniuapi.com");
            EXPECT_EQ(calls[i]["tls"], c.https);
            EXPECT_EQ(calls[i]["path"], "/v4/query?ak=test+access+key&bucket=media-bucket");
            ++i;
        }
        EXPECT_EQ(calls[i]["host"], c.up_host);
        EXPECT_EQ(calls[i]["tls"], c.https);
        EXPECT_EQ(calls[i]["verified"], true);
        ++i;
        EXPECT_EQ(calls[i]["host"], c.rs_host);
        EXPECT_EQ(calls[i]["tls"], c.https);
        EXPECT_EQ(calls[i]["verified"], true);
    }
}

TEST_F(QiniuStore, RefusalsAreLoggedAndWorded) {
    // A wrong secret key: the service rejects the token and the management signature.
    global::UpdateConfig([](config::Server& s) { s.qiniu.secret_key = "wrong secret"; });
    utils::Result<upload::Stored> badToken = upload::Qiniu(global::Config(), global::Log()).UploadFile(peer_->Part("a.txt", "x"));
    ASSERT_FALSE(badToken);
    EXPECT_EQ(badToken.error().message, "function formUploader.Put() Filed, err:bad token");
    utils::Result<void> badSignature = upload::Qiniu(global::Config(), global::Log()).DeleteFile("1700000000a.txt");
    ASSERT_FALSE(badSignature);
    EXPECT_EQ(badSignature.error().message, "function bucketManager.Delete() Filed, err:bad token");
    // Both requests did reach the peer and failed its check there, so the errors above are the
    // service's answers and not local ones.
    for (const json& call : Calls()) EXPECT_EQ(call["verified"], false) << call.dump();

    // The right keys, but the service refuses.
    Configure("ZoneHuadong", false, false);
    // The signature is valid this time, so the refusal shows the service's own message. It is
    // switched off again before the next step, which needs a peer that answers normally.
    peer_->Refuse(true);
    utils::Result<upload::Stored> refused = upload::Qiniu(global::Config(), global::Log()).UploadFile(peer_->Part("a.txt", "x"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "function formUploader.Put() Filed, err:no permission to put the file");
    peer_->Refuse(false);

    // The region query does not know the bucket.
    Configure("unknown", false, false);
    // Has to follow Configure, which would set the known bucket again. The unknown zone forces the
    // query, and the query's failure is reported as the upload's error.
    global::UpdateConfig([](config::Server& s) { s.qiniu.bucket = "other-bucket"; });
    utils::Result<upload::Stored> noRegion = upload::Qiniu(global::Config(), global::Log()).UploadFile(peer_->Part("a.txt", "x"));
    ASSERT_FALSE(noRegion);
    EXPECT_EQ(noRegion.error().message, "function formUploader.Put() Filed, err:region query: no such bucket");

    // The uploaded content is gone before the store reads it.
    upload::FilePart gone = peer_->Part("a.txt", "x");
    std::filesystem::remove(gone.path);
    utils::Result<upload::Stored> unreadable = upload::Qiniu(global::Config(), global::Log()).UploadFile(gone);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message, "function file.Open() Filed, err:No such file or directory");

    // The five failures share one log, as nothing replaces it between the steps. The comparison
    // therefore fixes the order as well as the number: one line for each failure, none added or
    // repeated.
    EXPECT_EQ(log_->Lines(), (std::vector<std::string>{
                                 "function formUploader.Put() Filed err=bad token",
                                 "function bucketManager.Delete() Filed err=bad token",
                                 "function formUploader.Put() Filed err=no permission to put the file",
                                 "function formUploader.Put() Filed err=region query: no such bucket",
                                 "function file.Open() Filed err=No such file or directory",
                             }));
}

}  // namespace
