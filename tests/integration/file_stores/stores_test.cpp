// A console user uploads to each of the six stores through the server and deletes again: the local disk, and five
// object stores played by local peers that check every request's signature with the vendor's own code.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "integration/cloud_peers/peers.h"
#include "integration/console_access/console_fixture.h"
#include "model/example/exa_file_upload_and_download.h"
#include "platform/sql/migrator.h"
#include "support/oss_obs_peer.h"
#include "support/qiniu_cos_peer.h"

namespace {

namespace fs = std::filesystem;
using namespace consoletest;
using json = nlohmann::json;

// The slash, the plus and, in other secrets here, the space check that keys pass through YAML and
// signing unchanged. The same values appear again in StoreSettings and must match.
const json kQiniu = {{"accessKey", "qiniu-ak"}, {"secretKey", "qiniu/secret+"}, {"bucket", "media"}};
const std::string kCosBucket = "media-1250000000";
const json kCos = {
    {"secretId", "AKIDcos"}, {"secretKey", "cos secret"}, {"bucket", kCosBucket}, {"region", "ap-guangzhou"}};
const std::string kCosHost = kCosBucket + ".cos.ap-guangzhou.myqcloud.com";
const std::string kOssHost = "oss-cn-hangzhou.aliyuncs.com";
const std::string kObsHost = "obs.cn-north-4.myhuaweicloud.com";

// Builds a YAML flow list in single quotes: items a and b give ['a', 'b'], and an empty list gives
// []. Items are not escaped, so they must not contain a single quote.
std::string Yaml(const std::vector<std::string>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", '" : "'") + list[i] + "'";
    return out + "]";
}

// The peers are started once for the whole suite and shared through static pointers, while the
// test makes a new database and server for each store.
class FileStores : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qiniu_cos_ = new testsupport::QiniuCosPeer(kQiniu, kCos, {kCosHost});
        // One peer plays both stores, so it is given both pairs of credentials.
        oss_obs_ = new testsupport::OssObsPeer(
            json::array({{{"id", "oss-id"}, {"secret", "oss secret"}}, {{"id", "obs-ak"}, {"secret", "obs secret"}}}));
        // The directory has to exist before the S3 peer, whose data path lies inside it.
        s3_dir_ = new testsupport::TempDir();
        s3_ = new peers::Peer("s3rver-peer.js",
                              {"--bucket", "media", "--dir", (s3_dir_->path() / "data").string(), "--credentials",
                               json::array({{{"accessKeyId", "AKIDS3"}, {"secretAccessKey", "s3 secret"}}}).dump(),
                               "--region", "us-east-1"});
    }
    static void TearDownTestSuite() {
        // The S3 peer goes before the directory that holds its data.
        delete s3_;
        delete s3_dir_;
        delete oss_obs_;
        delete qiniu_cos_;
    }

    // The server's settings for `store`.
    static Overrides StoreSettings(const std::string& store) {
        std::vector<std::string> connect_to = qiniu_cos_->ConnectTo(testsupport::kQiniuHosts);
        for (const auto& e : qiniu_cos_->ConnectTo({kCosHost})) connect_to.push_back(e);
        // Each entry reads host:port:new host:new port, so requests to the bucket's public host
        // name on port 443 end up at the local peer. The name in the request, which the signature
        // depends on, stays the real one.
        for (const std::string host : {"media." + kOssHost, "media." + kObsHost})
            connect_to.push_back(host + ":443:127.0.0.1:" + std::to_string(oss_obs_->tls_port()));
        // Both certificates: the peers' own.
        const std::string ca = (s3_dir_->path() / "ca.pem").string();
        {
            // The inner scope closes the stream, so the file is complete on disk before a server
            // reads it.
            std::ofstream out(ca);
            out << srvtest::ReadText(qiniu_cos_->cert()) << srvtest::ReadText(oss_obs_->ca_file());
        }
        const std::string oss_url = "https://127.0.0.1:" + std::to_string(oss_obs_->tls_port()) + "/media";
        // All stores are configured on every run and only system.oss-type changes, so the server
        // has to pick the right section. For "huawei-obs" that section is spelled "hua-wei-obs".
        return {
            {"system.oss-type", store},
            {"local", "{path: uploads/file, store-path: uploads/file}"},
            {"qiniu", "{zone: ZoneHuadong, bucket: media, img-path: '" + qiniu_cos_->url() +
                          "/qiniu', use-https: false, access-key: qiniu-ak, secret-key: 'qiniu/secret+', "
                          "use-cdn-domains: false}"},
            {"tencent-cos", "{bucket: " + kCosBucket +
                                ", region: ap-guangzhou, secret-id: AKIDcos, secret-key: 'cos "
                                "secret', base-url: '" +
                                qiniu_cos_->url() + "/cos', path-prefix: uploads}"},
            {"aliyun-oss", "{endpoint: " + kOssHost +
                               ", access-key-id: oss-id, access-key-secret: 'oss secret', "
                               "bucket-name: media, bucket-url: '" +
                               oss_url + "', base-path: site}"},
            {"hua-wei-obs", "{path: '" + oss_url + "', bucket: media, endpoint: " + kObsHost +
                                ", access-key: obs-ak, secret-key: 'obs secret'}"},
            {"aws-s3", "{bucket: media, region: us-east-1, endpoint: '" + s3_->url() +
                           "', s3-force-path-style: true, disable-ssl: true, secret-id: AKIDS3, secret-key: 's3 "
                           "secret', base-url: '" +
                           s3_->url() + "/media', path-prefix: uploads}"},
            {"outbound",
             "{connect-timeout: 5s, timeout: 30s, connect-to: " + Yaml(connect_to) + ", ca-file: '" + ca + "'}"},
        };
    }

    static Reply Upload(const ServerDir& dir, const std::string& name, const std::string& content) {
        const std::string boundary = "stores-test-7d1f";
        testsupport::HttpRequest r;
        r.method = "POST";
        r.url = dir.Url("/fileUploadAndDownload/upload");
        // Twice the 30 s allowed for outbound calls, so when a store does not respond the server
        // can still report it before this request gives up.
        r.timeout_ms = 60000;
        r.headers = {"Content-Type: multipart/form-data; boundary=" + boundary, "x-token: " + Token({})};
        r.body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
                 "\"\r\nContent-Type: text/plain\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
        Reply out{testsupport::Http(r), {}};
        // An answer that is not JSON becomes a discarded value here and does not throw.
        out.body = json::parse(out.http.body, nullptr, false);
        return out;
    }

    static testsupport::QiniuCosPeer* qiniu_cos_;
    static testsupport::OssObsPeer* oss_obs_;
    static testsupport::TempDir* s3_dir_;
    static peers::Peer* s3_;
};
// The pointers stay null until SetUpTestSuite runs, and deleting a null pointer does nothing.
testsupport::QiniuCosPeer* FileStores::qiniu_cos_ = nullptr;
testsupport::OssObsPeer* FileStores::oss_obs_ = nullptr;
testsupport::TempDir* FileStores::s3_dir_ = nullptr;
peers::Peer* FileStores::s3_ = nullptr;

TEST_F(FileStores, UploadFetchAndDeleteOnEachStore) {
    for (const std::string store : {"local", "qiniu", "tencent-cos", "aliyun-oss", "huawei-obs", "aws-s3"}) {
        SCOPED_TRACE(store);
        ScratchDb db(Kind::MySQL);
        {
            // The upload table is created and the handle closed before the server starts. The
            // scope also ends the handle's life here.
            auto handle = db.Open();
            sql::AutoMigrate<model::example::ExaFileUploadAndDownload>(*handle);
            handle->Close();
        }
        ServerDir dir(Primary(db, StoreSettings(store)));
        auto server = StartWithRules(
            dir, db,
            {{"888", "/fileUploadAndDownload/upload", "POST"}, {"888", "/fileUploadAndDownload/deleteFile", "POST"}});
        ASSERT_TRUE(server);

        // The text names its store, so content left by another store cannot pass for this upload.
        const std::string content = "report of the " + store + " store\n";
        Reply up = Upload(dir, "report.txt", content);
        // A missing code reads as -1, so an answer without one fails rather than passing as 0. The
        // server's error log is added to the failure message.
        ASSERT_EQ(up.body.value("code", -1), 0) << up.http.body << "\n" << dir.Log("error");
        const std::string url = up.body["data"]["file"]["url"];
        const std::string key = up.body["data"]["file"]["key"];
        EXPECT_NE(key, "");

        // The stored file is served where the answer says.
        net::HttpOptions options;
        options.ca_file = oss_obs_->ca_file();
        // The local store answers with a path relative to the server, the others with a full URL.
        const std::string address = store == "local" ? dir.Url("/" + url) : url;
        // Used twice, before and after the deletion. Two stores are read through their peer's own
        // Fetch, the rest through net::Send, which trusts the certificate set above.
        auto fetch = [&]() -> std::pair<long, std::string> {
            if (store == "qiniu" || store == "tencent-cos") {
                testsupport::HttpAnswer a = qiniu_cos_->Fetch(address);
                return {a.status, a.body};
            }
            net::HttpResult r = net::Send({"GET", address, {}, ""}, options);
            // A failed connection gives status 0 with the error text, which matches neither the
            // 200 nor the 404 expected below.
            if (!r) return {0, r.error().message};
            return {r->status, r->body};
        };
        EXPECT_EQ(fetch(), std::make_pair(200L, content)) << address;

        // The database is new for this store, so the first row is the file just uploaded.
        const std::string id = db.Column("SELECT id FROM exa_file_upload_and_downloads").at(0);
        Reply gone = Call(dir, "POST", "/fileUploadAndDownload/deleteFile", Token({}), "{\"ID\":" + id + "}");
        EXPECT_EQ(gone.body.value("code", -1), 0) << gone.http.body << "\n" << dir.Log("error");
        EXPECT_TRUE(db.Column("SELECT id FROM exa_file_upload_and_downloads").empty());
        // The deletion must reach the store and not just the table. Requiring 404 also means that
        // an unreachable peer does not count as deleted.
        EXPECT_EQ(fetch().first, 404) << address;
    }
}

}  // namespace
