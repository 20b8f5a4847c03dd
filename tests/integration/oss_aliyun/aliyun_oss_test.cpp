/*
 * Sends files through upload::AliyunOSS to a local peer, deletes them again, and compares keys,
 * addresses, stored bytes, error texts and log lines with expected values. One peer serves the
 * whole suite; before each test it is reset, and a new error log and a full store configuration
 * are installed. The tests build a new store for each operation from the current global
 * configuration, so a change must be made before the store is created. A last test, outside the
 * fixture, checks which store class a configured name selects.
 */
#include "utils/upload/aliyun_oss.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "config/server.h"
#include "global/global.h"
#include "platform/log/logger.h"
#include "platform/crypto/digest.h"
#include "platform/objstore/aliyun_oss.h"
#include "support/error_log.h"
#include "support/oss_obs_peer.h"
#include "utils/upload/huawei_obs.h"

// The Aliyun OSS store against a local peer that checks every signature with the ali-oss library's own code:
// uploads over HTTPS to the vendor's host name (sent to the peer with outbound.connect-to), the IP-address form,
// deletes, and the failures with their log lines.

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kBucket = "my-bucket";
// The endpoint without the bucket. Requests go to the bucket name, a dot and this host, which is
// the form the connect-to entry and the host check below both use.
constexpr const char* kHost = "oss-cn-hangzhou.aliyuncs.com";

// Gives the date in local time, because the expected upload folder is named after the local day.
// The text takes 10 characters and a terminating zero, so 16 bytes are enough.
std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

// The peer is static and shared by the tests, while the temporary directory, the file counter and
// the log belong to one test's object.
class AliyunStore : public ::testing::Test {
protected:
    // The peer knows exactly one key pair. The configuration in SetUp must match it, or every
    // signed request is refused.
    static void SetUpTestSuite() {
        peer_ = new testsupport::OssObsPeer(json::array({{{"id", "LTAIid"}, {"secret", "the secret"}}}));
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }

    // Also called directly by the test that loops over failure cases, so it must be able to run
    // several times on one object.
    void SetUp() override {
        peer_->Reset();
        log_ = std::make_shared<testsupport::ErrorLog>();
        global::SetLog(log_);
        // The vendor's address, over HTTPS (no scheme given), reached at the peer; files are shown from the
        // peer's path-style address.
        Configure([](config::Server& s) {
            // The values are positional: endpoint, key id, key secret, bucket name, public bucket
            // address and base path. All are strings, so two swapped entries would still compile.
            s.aliyun_oss = {kHost,
                            "LTAIid",
                            "the secret",
                            kBucket,
                            "https://127.0.0.1:" + std::to_string(peer_->tls_port()) + "/" + kBucket,
                            "site"};
            // Maps the bucket's host at port 443 to the peer's TLS port on the loopback address.
            // Only the connection is redirected; the request still names the vendor's host, as the
            // upload test checks.
            s.outbound.connect_to = {std::string(kBucket) + "." + kHost +
                                     ":443:127.0.0.1:" + std::to_string(peer_->tls_port())};
            // The client has to accept the peer's certificate, so the peer's own CA file is
            // configured.
            s.outbound.ca_file = peer_->ca_file();
        });
    }

    // The edit changes the global configuration and reaches only stores built from it afterwards.
    static void Configure(const std::function<void(config::Server&)>& edit) { global::UpdateConfig(edit); }

    upload::FilePart Part(const std::string& name, const std::string& content, const std::string& type) {
        // The source file gets a counter-based name, so the special characters of the upload name
        // never touch the local file system and two parts of one test do not collide.
        const fs::path src = dir_.path() / ("part_" + std::to_string(++parts_));
        // The stream is a temporary and closes at the end of this statement, so the content is on
        // disk before the path is handed out. Binary mode keeps every byte as given.
        std::ofstream(src, std::ios::binary) << content;
        return {name, content.size(), type, {{"Content-Type", type}}, src.string()};
    }

    // The stored file's address as a browser asks for it: the key's characters percent-encoded.
    static std::string Fetchable(const upload::Stored& s) {
        // Only the part after the bucket address is encoded, so the scheme, host and slashes
        // before it stay intact. The address must start with this base. Left as they are, a '#' or
        // '?' in a file name would end the path early.
        const std::string base = global::Config()->aliyun_oss.bucket_url + "/";
        return base + objstore::aliyun::EncodeObjectName(s.url.substr(base.size()));
    }

    static testsupport::OssObsPeer* peer_;
    testsupport::TempDir dir_;
    int parts_ = 0;
    std::shared_ptr<testsupport::ErrorLog> log_;
};

testsupport::OssObsPeer* AliyunStore::peer_ = nullptr;

// Takes each file through upload, fetch and delete, then checks all recorded requests together at
// the end.
TEST_F(AliyunStore, UploadsAreSignedStoredUnderTheDateFolderAndDeleted) {
    struct Case {
        std::string filename, content, type;
    };
    // The names and contents are edge cases: a name with spaces, non-ASCII letters and URL
    // delimiters, a body with a zero byte, an empty body, and one of 3145735 bytes. The length 29
    // is given explicitly because the string constructor would otherwise stop at the zero byte
    // after 17.
    const Case cases[] = {
        {"report.pdf", "%PDF-1.4 small", "application/pdf"},
        {"a b 报告+v1#?%.txt", std::string("line one\nline two\0 with a NUL", 29), "text/plain; charset=utf-8"},
        {"empty.bin", "", "application/octet-stream"},
        {"big.bin", std::string(3 * 1024 * 1024 + 7, 'x'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filename);
        utils::Result<upload::Stored> r = upload::AliyunOSS(global::Config(), global::Log()).UploadFile(Part(c.filename, c.content, c.type));
        ASSERT_TRUE(r) << r.error().message << "\n" << peer_->Stderr();
        const std::string key = "site/uploads/" + Today() + "/" + c.filename;
        EXPECT_EQ(r->key, key);
        // The returned address holds the key unencoded, which is why the fetches below go through
        // Fetchable.
        EXPECT_EQ(r->url, global::Config()->aliyun_oss.bucket_url + "/" + key);

        const json stored = peer_->Object(kBucket, key);
        ASSERT_FALSE(stored.is_null()) << peer_->Objects().dump();
        EXPECT_EQ(stored["md5"], crypto::Md5Hex(c.content));
        EXPECT_EQ(stored["contentType"], c.type.empty() ? "application/octet-stream" : c.type);

        net::HttpResult fetched = peer_->Fetch(Fetchable(*r));
        ASSERT_TRUE(fetched) << fetched.error().message;
        EXPECT_EQ(fetched->status, 200);
        // Compared inside EXPECT_TRUE so that a mismatch prints the size and not several megabytes
        // of content.
        EXPECT_TRUE(fetched->body == c.content) << fetched->body.size() << " bytes";

        // A delete takes the key from the upload result, not the address.
        ASSERT_TRUE(upload::AliyunOSS(global::Config(), global::Log()).DeleteFile(r->key));
        EXPECT_TRUE(peer_->Object(kBucket, key).is_null());
        net::HttpResult gone = peer_->Fetch(Fetchable(*r));
        ASSERT_TRUE(gone);
        EXPECT_EQ(gone->status, 404);
    }
    // A key the bucket does not hold: the service answers a delete of it as done.
    EXPECT_TRUE(upload::AliyunOSS(global::Config(), global::Log()).DeleteFile("site/uploads/2000-01-01/never.txt"));

    const json requests = peer_->Requests();
    int signed_requests = 0;
    for (const auto& q : requests) {
        if (q["vendor"].is_null()) continue;  // the test's own unsigned fetches
        ++signed_requests;
        EXPECT_EQ(q["vendor"], "aliyun");
        EXPECT_TRUE(q["verified"].get<bool>()) << q.dump();
        EXPECT_EQ(q["scheme"], "https");
        EXPECT_EQ(q["host"], std::string(kBucket) + "." + kHost);
    }
    // Four uploads and four deletes, plus the delete of the key that was never stored, make 9
    // signed requests.
    EXPECT_EQ(signed_requests, 2 * 4 + 1);
    EXPECT_TRUE(log_->Lines().empty());
}

// A bucket name cannot be put in front of an IP address as a subdomain, so it moves into the path.
// The scheme is written out here and selects plain HTTP on the peer's other port.
TEST_F(AliyunStore, AnIpEndpointNamesTheBucketInThePath) {
    Configure([](config::Server& s) {
        s.aliyun_oss.endpoint = "http://127.0.0.1:" + std::to_string(peer_->port());
        s.aliyun_oss.base_path = "";
        s.outbound.connect_to.clear();
    });
    utils::Result<upload::Stored> r = upload::AliyunOSS(global::Config(), global::Log()).UploadFile(Part("ip.txt", "by address", "text/plain"));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->key, "/uploads/" + Today() + "/ip.txt");
    // The object name never starts with a slash.
    EXPECT_FALSE(peer_->Object(kBucket, "uploads/" + Today() + "/ip.txt").is_null()) << peer_->Objects().dump();
    // The key goes back with its leading slash, exactly as the upload returned it, and must still
    // reach the object stored without one.
    ASSERT_TRUE(upload::AliyunOSS(global::Config(), global::Log()).DeleteFile(r->key));
    EXPECT_TRUE(peer_->Objects().empty());
    for (const auto& q : peer_->Requests()) {
        EXPECT_TRUE(q["verified"].get<bool>()) << q.dump();
        EXPECT_EQ(q["scheme"], "http");
    }
}

// A service refusal names the step that failed, so upload and delete word it differently. A bad
// bucket name or endpoint fails before either step, and both then give the same text.
TEST_F(AliyunStore, RefusalsAreLoggedAndWordedPerStep) {
    struct Case {
        std::string name;
        std::function<void(config::Server&)> edit;
        std::string upload_error, delete_error;
        bool sends;  // whether a request reaches the peer
    };
    const std::string bad_signature =
        "status 403, code SignatureDoesNotMatch, message: The request signature we calculated does not match the "
        "signature you provided. Check your key and signing method., request id 0000PEER";
    // "My_Bucket" breaks the rule through its capital letters; its length and the underscore are
    // allowed.
    const std::string bad_bucket =
        "the bucket name \"My_Bucket\" is invalid: 3 to 63 of a-z, 0-9, '-' and '_', not starting or ending with '-'";
    const Case cases[] = {
        {"wrong secret", [](config::Server& s) { s.aliyun_oss.access_key_secret = "not the secret"; },
         "function formUploader.Put() Failed, err:" + bad_signature,
         "function bucketManager.Delete() Filed, err:" + bad_signature, true},
        {"unknown key id", [](config::Server& s) { s.aliyun_oss.access_key_id = "LTAIother"; },
         "function formUploader.Put() Failed, err:status 403, code InvalidAccessKeyId, message: The OSS Access Key "
         "Id you provided does not exist in our records., request id 0000PEER",
         "function bucketManager.Delete() Filed, err:status 403, code InvalidAccessKeyId, message: The OSS Access "
         "Key Id you provided does not exist in our records., request id 0000PEER",
         true},
        {"invalid bucket name", [](config::Server& s) { s.aliyun_oss.bucket_name = "My_Bucket"; },
         "function AliyunOSS.NewBucket() Failed, err:" + bad_bucket,
         "function AliyunOSS.NewBucket() Failed, err:" + bad_bucket, false},
        {"no endpoint", [](config::Server& s) { s.aliyun_oss.endpoint = ""; },
         "function AliyunOSS.NewBucket() Failed, err:the endpoint names no host",
         "function AliyunOSS.NewBucket() Failed, err:the endpoint names no host", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the peer and the log and restores the full configuration, so one case's edit does
        // not carry into the next. It has to come before Configure, or it would overwrite the
        // edit.
        SetUp();
        Configure(c.edit);
        utils::Result<upload::Stored> up = upload::AliyunOSS(global::Config(), global::Log()).UploadFile(Part("x.txt", "x", "text/plain"));
        ASSERT_FALSE(up);
        EXPECT_EQ(up.error().message, c.upload_error);
        utils::Result<void> del = upload::AliyunOSS(global::Config(), global::Log()).DeleteFile("site/uploads/x.txt");
        ASSERT_FALSE(del);
        EXPECT_EQ(del.error().message, c.delete_error);

        // Each failure is one error line: the message, then the error in the field "err".
        const auto lines = log_->Lines();
        ASSERT_EQ(lines.size(), 2u);
        // The log line is derived from the returned text. The separator ", err:" is 6 characters
        // long, so "X, err:Y" becomes "X err=Y".
        const std::size_t comma = c.upload_error.find(", err:");
        EXPECT_EQ(lines[0], c.upload_error.substr(0, comma) + " err=" + c.upload_error.substr(comma + 6));
        EXPECT_TRUE(lines[1].starts_with(c.delete_error.substr(0, c.delete_error.find(", err:")) + " err="));
        // One upload and one delete give 2 requests when the peer does the refusing, and none when
        // the store rejects its own settings.
        EXPECT_EQ(peer_->Requests().size(), c.sends ? 2u : 0u);
        EXPECT_TRUE(peer_->Objects().empty());
    }
}

TEST_F(AliyunStore, UnreadableContentAndUnreachableServiceFailTheirSteps) {
    upload::FilePart gone = Part("gone.txt", "x", "text/plain");
    // Removing the file after the part is built leaves a valid description whose path no longer
    // opens.
    fs::remove(gone.path);
    utils::Result<upload::Stored> unreadable = upload::AliyunOSS(global::Config(), global::Log()).UploadFile(gone);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message, "function file.Open() Failed, err:No such file or directory");
    EXPECT_EQ(log_->Count("function file.Open() Failed"), 1);

    // Points the vendor's host at a port from FreePort instead of the peer, so the upload fails
    // while connecting.
    Configure([](config::Server& s) {
        s.outbound.connect_to = {std::string(kBucket) + "." + kHost +
                                 ":443:127.0.0.1:" + std::to_string(testsupport::FreePort())};
    });
    utils::Result<upload::Stored> refused = upload::AliyunOSS(global::Config(), global::Log()).UploadFile(Part("a.txt", "x", "text/plain"));
    ASSERT_FALSE(refused);
    // Only the prefix is fixed, since the rest is the wording of the connection error.
    EXPECT_TRUE(refused.error().message.starts_with("function formUploader.Put() Failed, err:"))
        << refused.error().message;
    EXPECT_EQ(log_->Count("function formUploader.Put() Failed"), 1);
}

// NewOssFor returns the base type, and dynamic_cast gives null unless the object really is the
// class named.
TEST(StoreSelection, TheVendorStoresAreChosenByTheirExactNames) {
    EXPECT_NE(dynamic_cast<upload::AliyunOSS*>(upload::NewOssFor("aliyun-oss", global::Config(), global::Log()).get()), nullptr);
    EXPECT_NE(dynamic_cast<upload::Obs*>(upload::NewOssFor("huawei-obs", global::Config(), global::Log()).get()), nullptr);
    // Differences in case, a missing suffix, an underscore or a leading space all lead to the
    // local store, not to an error.
    for (const char* other : {"Aliyun-oss", "aliyun", "huawei_obs", "HUAWEI-OBS", " aliyun-oss"}) {
        EXPECT_NE(dynamic_cast<upload::Local*>(upload::NewOssFor(other, global::Config(), global::Log()).get()), nullptr) << other;
    }
}

}  // namespace
