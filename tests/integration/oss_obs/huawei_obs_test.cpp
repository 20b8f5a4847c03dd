/*
 * Sends uploads and deletes through upload::Obs and judges them by what the peer stored and
 * recorded. One peer serves the whole suite; before a test it is reset, the log is replaced and
 * the configuration is written with credentials the peer knows and a route that leads the vendor's
 * host name to it. A store object is built from the global configuration for each operation, so
 * edits to the settings must come first. Results are then compared with the peer's objects and its
 * list of requests, which also shows whether a failure happened before anything was sent.
 */
#include "utils/upload/huawei_obs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/server.h"
#include "global/global.h"
#include "platform/log/logger.h"
#include "platform/crypto/digest.h"
#include "platform/objstore/obs.h"
#include "support/error_log.h"
#include "support/oss_obs_peer.h"

// The Huawei OBS store against a local peer that checks every signature with the esdk-obs-nodejs library's own
// code: uploads over HTTPS to the vendor's host name (sent to the peer with outbound.connect-to), the path-style
// form of an IP endpoint, overwrites, deletes, and the wrapped failures (nothing logged).

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kBucket = "obs-bucket";
// The endpoint carries no scheme, and requests made with it arrive as https. The bucket goes in
// front of it as a host label, so the certificate and the route have to cover the joined name.
constexpr const char* kHost = "obs.cn-north-4.myhuaweicloud.com";

class ObsStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The id and secret must equal those set in SetUp, or no signature verifies. The space,
        // slash, plus and equals sign in the secret would expose a client that encodes it before
        // signing.
        peer_ = new testsupport::OssObsPeer(json::array({{{"id", "HWAK"}, {"secret", "hw secret/+="}}}));
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }

    // Also called by hand in the failure test to get back to a clean peer, an empty log and
    // working settings, so it must stay repeatable within one test.
    void SetUp() override {
        peer_->Reset();
        log_ = std::make_shared<testsupport::ErrorLog>();
        global::SetLog(log_);
        global::UpdateConfig([](config::Server& s) {
            // The values are assigned by position and are strings throughout, so a reordered
            // struct would still compile and swap them silently. The first is the prefix of the
            // returned url, the third the endpoint, the last two the access key and the secret
            // key.
            s.hua_wei_obs = {"https://" + std::string(kBucket) + "." + kHost, kBucket, kHost, "HWAK", "hw secret/+="};
            // The entry reads host, port, target address, target port. Only the connection is
            // redirected: the request keeps the vendor's host name, which the peer records and the
            // first test checks.
            s.outbound.connect_to = {std::string(kBucket) + "." + kHost +
                                     ":443:127.0.0.1:" + std::to_string(peer_->tls_port())};
            s.outbound.ca_file = peer_->ca_file();
        });
    }

    // The type in the struct is deliberately unlike the ones in the headers, so the stored type
    // tells which of the two the store used.
    upload::FilePart Part(const std::string& name, const std::string& content,
                          std::vector<std::pair<std::string, std::string>> headers) {
        const fs::path src = dir_.path() / ("part_" + std::to_string(++parts_));
        std::ofstream(src, std::ios::binary) << content;
        return {name, content.size(), "application/x-recorded", std::move(headers), src.string()};
    }

    static testsupport::OssObsPeer* peer_;
    testsupport::TempDir dir_;
    int parts_ = 0;
    std::shared_ptr<testsupport::ErrorLog> log_;
};

testsupport::OssObsPeer* ObsStore::peer_ = nullptr;

TEST_F(ObsStore, UploadsKeepTheFileNameAndTheirContentType) {
    struct Case {
        std::string filename, content;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string stored_type;
    };
    // The header name comes in three spellings and must be found in each of them; the last case
    // has no headers and falls back to the part's own type. The second name holds characters with
    // a meaning in URLs, such as '#', '?' and '%', which reach the right object only if the path
    // is encoded.
    const Case cases[] = {
        {"photo.png",
         "\x89PNG\r\n\x1a\n",
         {{"Content-Disposition", "form-data"}, {"Content-Type", "image/png"}},
         "image/png"},
        {"a b 报告+v1#?%!*'().txt",
         "unicode name",
         {{"content-type", "text/plain; charset=utf-8"}},
         "text/plain; charset=utf-8"},
        {"dir/inner.txt", "a slash in the name", {{"CONTENT-TYPE", "text/plain"}}, "text/plain"},
        {"no-type.bin", std::string(2 * 1024 * 1024 + 3, 'z'), {}, "application/x-recorded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filename);
        utils::Result<upload::Stored> r = upload::Obs(global::Config(), global::Log()).UploadFile(Part(c.filename, c.content, c.headers));
        ASSERT_TRUE(r) << r.error().message << "\n" << peer_->Stderr();
        EXPECT_EQ(r->key, c.filename);
        // The file name joins the url as it is, without encoding. The fetch below therefore builds
        // an address of its own.
        EXPECT_EQ(r->url, global::Config()->hua_wei_obs.path + "/" + c.filename);

        const json stored = peer_->Object(kBucket, c.filename);
        ASSERT_FALSE(stored.is_null()) << peer_->Objects().dump();
        EXPECT_EQ(stored["md5"], crypto::Md5Hex(c.content));
        EXPECT_EQ(stored["contentType"], c.stored_type);

        // Goes straight to the peer in path style, with the bucket as the first path segment, so
        // reading back does not depend on the store's routing.
        const std::string address = "https://127.0.0.1:" + std::to_string(peer_->tls_port()) + "/" + kBucket + "/" +
                                    objstore::obs::EncodePath(c.filename);
        net::HttpResult fetched = peer_->Fetch(address);
        ASSERT_TRUE(fetched) << fetched.error().message;
        EXPECT_EQ(fetched->status, 200);
        EXPECT_TRUE(fetched->body == c.content) << fetched->body.size() << " bytes";

        ASSERT_TRUE(upload::Obs(global::Config(), global::Log()).DeleteFile(r->key));
        EXPECT_TRUE(peer_->Object(kBucket, c.filename).is_null());
    }
    // Deleting a key that was never stored counts as success. It still sends a signed request, the
    // extra one in the count below.
    EXPECT_TRUE(upload::Obs(global::Config(), global::Log()).DeleteFile("never stored.txt"));

    int signed_requests = 0;
    for (const auto& q : peer_->Requests()) {
        if (q["vendor"].is_null()) continue;  // the test's own unsigned fetches
        ++signed_requests;
        EXPECT_EQ(q["vendor"], "obs-OBS");
        EXPECT_TRUE(q["verified"].get<bool>()) << q.dump();
        EXPECT_EQ(q["scheme"], "https");
        EXPECT_EQ(q["host"], std::string(kBucket) + "." + kHost);
    }
    // Four cases with an upload and a delete each make eight, and the delete of the unknown key
    // makes nine. A retry or an additional lookup by the store would break the count.
    EXPECT_EQ(signed_requests, 2 * 4 + 1);
    EXPECT_TRUE(log_->Lines().empty());
}

// The key is the bare file name with no stamp or digest, so two uploads of one name address the
// same object and the later content wins.
TEST_F(ObsStore, ASecondUploadOfANameReplacesTheFirst) {
    ASSERT_TRUE(upload::Obs(global::Config(), global::Log()).UploadFile(Part("same.txt", "first", {{"Content-Type", "text/plain"}})));
    utils::Result<upload::Stored> second = upload::Obs(global::Config(), global::Log()).UploadFile(Part("same.txt", "second!", {}));
    ASSERT_TRUE(second);
    const json objects = peer_->Objects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]["md5"], crypto::Md5Hex("second!"));
}

// A bucket label cannot be put in front of an IP address, so the bucket moves into the path, and
// the peer recognises the other signature form. The route is cleared because the endpoint already
// is the peer's address.
TEST_F(ObsStore, AnIpEndpointIsPathStyleWithTheCompatibleSignature) {
    global::UpdateConfig([](config::Server& s) {
        s.hua_wei_obs.endpoint = "http://127.0.0.1:" + std::to_string(peer_->port());
        s.outbound.connect_to.clear();
    });
    utils::Result<upload::Stored> r = upload::Obs(global::Config(), global::Log()).UploadFile(Part("by ip.txt", "path style", {}));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_FALSE(peer_->Object(kBucket, "by ip.txt").is_null()) << peer_->Objects().dump();
    ASSERT_TRUE(upload::Obs(global::Config(), global::Log()).DeleteFile(r->key));
    EXPECT_TRUE(peer_->Objects().empty());
    const json requests = peer_->Requests();
    // One upload and one delete. Nothing is fetched here, so the list needs no filter for unsigned
    // requests.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& q : requests) {
        EXPECT_EQ(q["vendor"], "obs-AWS");
        EXPECT_TRUE(q["verified"].get<bool>()) << q.dump();
    }
}

TEST_F(ObsStore, FailuresAreWrappedAndNothingIsLogged) {
    // The request id comes from the peer and is constant, which allows the full error text to be
    // compared.
    const std::string bad_signature =
        "status 403, code SignatureDoesNotMatch, message: The request signature we calculated does not match the "
        "signature you provided. Check your key and signing method., request id 0000PEER";
    struct Case {
        std::string name;
        std::function<void(config::Server&)> edit;
        std::string upload_error, delete_error;
        // Two means that the upload and the delete were both sent and refused. Zero means that the
        // endpoint was rejected before any request went out.
        std::size_t requests;
    };
    const Case cases[] = {
        {"wrong secret key", [](config::Server& s) { s.hua_wei_obs.secret_key = "not it"; },
         "文件上传失败!: " + bad_signature, "删除对象(k.txt)失败!, output: " + bad_signature, 2},
        {"unknown access key", [](config::Server& s) { s.hua_wei_obs.access_key = "OTHER"; },
         "文件上传失败!: status 403, code InvalidAccessKeyId, message: The AWS Access Key Id you provided does not "
         "exist in our records., request id 0000PEER",
         "删除对象(k.txt)失败!, output: status 403, code InvalidAccessKeyId, message: The AWS Access Key Id you "
         "provided does not exist in our records., request id 0000PEER",
         2},
        {"endpoint with another scheme",
         [](config::Server& s) { s.hua_wei_obs.endpoint = "ftp://" + std::string(kHost); },
         "获取华为对象存储对象失败!: the endpoint's scheme ftp is not http or https",
         "获取华为对象存储对象失败!: the endpoint's scheme ftp is not http or https", 0},
        {"no endpoint", [](config::Server& s) { s.hua_wei_obs.endpoint = ""; },
         "获取华为对象存储对象失败!: the endpoint names no host",
         "获取华为对象存储对象失败!: the endpoint names no host", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from working settings; otherwise the wrong secret of the first case
        // would still be in force in the second.
        SetUp();
        global::UpdateConfig(c.edit);
        utils::Result<upload::Stored> up = upload::Obs(global::Config(), global::Log()).UploadFile(Part("k.txt", "k", {}));
        ASSERT_FALSE(up);
        EXPECT_EQ(up.error().message, c.upload_error);
        utils::Result<void> del = upload::Obs(global::Config(), global::Log()).DeleteFile("k.txt");
        ASSERT_FALSE(del);
        EXPECT_EQ(del.error().message, c.delete_error);
        EXPECT_EQ(peer_->Requests().size(), c.requests);
        EXPECT_TRUE(peer_->Objects().empty());
        EXPECT_TRUE(log_->Lines().empty());
    }

    // Dot segments in a file name are resolved by the HTTP client before sending, so the request no longer
    // matches its signature: the service refuses it and nothing lands under another name.
    SetUp();
    // With the bucket in the host name, "/../escape.txt" is sent as "/escape.txt" while the
    // signature was made for the longer path. The settings are the working ones, so the dot
    // segment alone causes the refusal.
    utils::Result<upload::Stored> dotted = upload::Obs(global::Config(), global::Log()).UploadFile(Part("../escape.txt", "x", {}));
    ASSERT_FALSE(dotted);
    EXPECT_TRUE(dotted.error().message.starts_with("文件上传失败!: status 403, code SignatureDoesNotMatch"))
        << dotted.error().message;
    EXPECT_TRUE(peer_->Objects().empty());

    // The content is opened first; its error comes back as it is.
    upload::FilePart gone = Part("gone.txt", "x", {});
    fs::remove(gone.path);
    utils::Result<upload::Stored> unreadable = upload::Obs(global::Config(), global::Log()).UploadFile(gone);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message, "No such file or directory");
    EXPECT_TRUE(log_->Lines().empty());
}

}  // namespace
