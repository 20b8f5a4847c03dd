/*
 * Runs upload::AwsS3 against a peer process started for the test and checks the results, the
 * stored bytes and the requests on the wire. The fixture starts the peer, installs a recording log
 * and then writes settings that contain the peer's address, so that order matters whenever the
 * peer is restarted. Tests lay single changes over these settings with Configure, build a store
 * from the global configuration and go back to the working state with UsePeer. The peer's control
 * paths clear its record, list requests and open multipart uploads, and make it fail or keep
 * objects on demand.
 */
#include "platform/objstore/s3.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "config/server.h"
#include "global/global.h"
#include "platform/log/logger.h"
#include "integration/cloud_peers/peers.h"
#include "support/error_log.h"
#include "support/process.h"
#include "utils/upload/aws_s3.h"
#include "utils/upload/oss.h"

// The S3 store against s3rver behind a front that checks every signature with the vendor's signing library: round
// trips path style and virtual-hosted, multipart uploads in parts, deletes and their wait, and failures.

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::size_t kMiB = 1024 * 1024;
const char* const kAccessKey = "AKIDS3TEST";
// The slash and the plus would expose a client that encodes the secret before signing. The failure
// test also searches the log for this text.
const char* const kSecret = "s3/test+secret";

class S3Store : public ::testing::Test {
protected:
    // The peer has to run before UsePeer, which reads its address.
    void SetUp() override {
        StartPeer({});
        log_ = std::make_shared<testsupport::ErrorLog>();
        global::SetLog(log_);
        UsePeer();
    }
    void StartPeer(const std::vector<std::string>& extra) {
        const json credentials = json::array({{{"accessKeyId", kAccessKey}, {"secretAccessKey", kSecret}}});
        std::vector<std::string> args = {
            "--bucket",         "media",    "--dir",    (dir_.path() / "data").string(), "--credentials",
            credentials.dump(), "--region", "us-east-1"};
        args.insert(args.end(), extra.begin(), extra.end());
        // The old peer must be gone before the new one starts, since both use the same data
        // directory. The assignment alone would build the new one first and destroy the old one
        // after it.
        peer_.reset();
        peer_ = std::make_unique<peers::Peer>("s3rver-peer.js", args);
    }
    // The working settings: path style against the peer.
    void UsePeer() {
        // The whole S3 and outbound blocks are cleared before they are filled, so a call undoes
        // whatever a test changed, including settings not named here such as disable_ssl.
        global::UpdateConfig([&](config::Server& s) {
            s.system.oss_type = "aws-s3";
            s.aws_s3 = {};
            s.aws_s3.bucket = "media";
            s.aws_s3.region = "us-east-1";
            s.aws_s3.endpoint = peer_->url();
            s.aws_s3.s3_force_path_style = true;
            s.aws_s3.secret_id = kAccessKey;
            s.aws_s3.secret_key = kSecret;
            // The returned url is this base, then the path prefix, then the key. The bucket is
            // part of the base, which makes the url valid in path style.
            s.aws_s3.base_url = peer_->url() + "/media";
            s.aws_s3.path_prefix = "uploads";
            s.outbound = {};
        });
    }
    // The configuration is global and outlives the fixture, so the address of a peer that is about
    // to end must not stay in it.
    void TearDown() override {
        global::UpdateConfig([](config::Server& s) {
            s.aws_s3 = {};
            s.outbound = {};
        });
    }

    // Byte i is (i * 31 + parts_) % 251, so the first part begins 1, 32, 63. The pattern repeats
    // after 251 bytes, and 5 MiB leaves a remainder of 243, so the second piece of a multipart
    // upload starts at another point of the pattern than the first. Pieces joined in the wrong
    // order therefore differ from the original. The counter shifts the pattern from one source
    // file to the next.
    upload::FilePart Part(const std::string& name, std::size_t size) {
        const fs::path src = dir_.path() / ("src_" + std::to_string(++parts_));
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 31 + parts_) % 251);
        std::ofstream(src, std::ios::binary) << content;
        contents_[src.string()] = content;
        return {name, size, "application/octet-stream", {}, src.string()};
    }
    // Looks the content up by source path, not by name, as several parts may share a name. It
    // expects a part made by Part; for another path the map would add and return an empty string.
    const std::string& Content(const upload::FilePart& p) { return contents_[p.path]; }

    // GET or HEAD of a stored URL, its path encoded as S3 wants it.
    testsupport::HttpAnswer Fetch(const std::string& url, const std::string& method = "GET") {
        const std::string base = peer_->url();
        testsupport::HttpRequest r;
        r.method = method;
        // The url must begin with the peer's address, because its length decides where the path
        // starts. The rest is encoded here, since the store returns its urls with the key
        // unencoded.
        r.url = base + objstore::S3KeyPath(url.substr(base.size()));
        r.timeout_ms = 30000;
        return testsupport::Http(r);
    }
    json Requests() { return json::parse(peer_->Control("GET", "/__requests"))["requests"]; }
    json Uploads() { return json::parse(peer_->Control("GET", "/__uploads"))["uploads"]; }
    json MaxInFlight() { return json::parse(peer_->Control("GET", "/__requests"))["maxInFlight"]; }
    // Changes add up: a call edits the current settings and keeps the earlier edits until UsePeer
    // runs.
    static void Configure(const std::function<void(config::Server&)>& change) { global::UpdateConfig(change); }

    testsupport::TempDir dir_;
    std::unique_ptr<peers::Peer> peer_;
    std::shared_ptr<testsupport::ErrorLog> log_;
    int parts_ = 0;
    std::map<std::string, std::string> contents_;
};

TEST_F(S3Store, StoresFetchesAndDeletesSmallAndMultipartFiles) {
    struct Case {
        std::string name;
        std::size_t size;
        std::vector<std::size_t> part_sizes;  // empty: one PutObject
    };
    // The second size sits on the boundary: exactly 5 MiB still goes out as one request, and only
    // a larger file is split. 12 MiB becomes pieces of 5, 5 and 2.
    const Case cases[] = {
        {"small file+1 报告.txt", 1234, {}},
        {"exactly.bin", 5 * kMiB, {}},
        {"big.bin", 12 * kMiB, {5 * kMiB, 5 * kMiB, 2 * kMiB}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the record of requests, so the counts below belong to this case. Stored objects
        // survive a reset, which the delete checks rely on.
        peer_->Control("POST", "/__reset");
        const upload::FilePart part = Part(c.name, c.size);
        std::unique_ptr<upload::OSS> oss = upload::NewOss(global::Config(), global::Log());
        ASSERT_NE(dynamic_cast<upload::AwsS3*>(oss.get()), nullptr);

        utils::Result<upload::Stored> stored = oss->UploadFile(part);
        ASSERT_TRUE(stored) << stored.error().message;
        // The key is ten digits and then the file name. In the name, dots and plus signs get a
        // backslash, because the "+" in "file+1" would otherwise mean a repetition.
        EXPECT_TRUE(std::regex_match(
            stored->key, std::regex("[0-9]{10}" + std::regex_replace(c.name, std::regex(R"([.+])"), R"(\$&)"))))
            << stored->key;
        EXPECT_EQ(stored->url, peer_->url() + "/media/uploads/" + stored->key);

        // What went over the wire: one PutObject, or a multipart upload in 5 MiB parts completed with their ETags.
        const json sent = Requests();
        // The path on the wire is encoded, while the returned url holds the raw key, so the two
        // differ for a name with spaces or Chinese characters.
        const std::string object_path = "/media/uploads/" + objstore::S3KeyPath(stored->key);
        if (c.part_sizes.empty()) {
            ASSERT_EQ(sent.size(), 1u) << sent.dump();
            EXPECT_EQ(sent[0]["method"], "PUT");
            EXPECT_EQ(sent[0]["path"], object_path);
            EXPECT_EQ(sent[0]["contentLength"], c.size);
            EXPECT_EQ(sent[0]["status"], 200);
        } else {
            // One request opens the upload, one carries each piece and one completes it: five for
            // the 12 MiB file.
            ASSERT_EQ(sent.size(), c.part_sizes.size() + 2) << sent.dump();
            EXPECT_EQ(sent[0]["method"], "POST");
            EXPECT_EQ(sent[0]["query"], "uploads=");
            // Pieces may be sent in parallel and arrive in any order, so they are sorted by their
            // part number before they are compared with the expected sizes.
            std::map<int, json> by_number;
            for (std::size_t i = 1; i <= c.part_sizes.size(); ++i) {
                std::smatch m;
                // A named string, because the match results point into it; a temporary would be
                // gone before the number is read.
                const std::string query = sent[i]["query"];
                ASSERT_TRUE(std::regex_search(query, m, std::regex("partNumber=([0-9]+)"))) << query;
                by_number[std::stoi(m[1])] = sent[i];
            }
            std::string etags;
            // Builds the expected completion list in ascending part number, the order S3 demands,
            // from the ETags the peer handed out. Their quotes appear as entities inside the XML.
            for (std::size_t n = 1; n <= c.part_sizes.size(); ++n) {
                ASSERT_EQ(by_number.count(static_cast<int>(n)), 1u) << "part " << n;
                const json& p = by_number[static_cast<int>(n)];
                EXPECT_EQ(p["method"], "PUT");
                EXPECT_EQ(p["path"], object_path);
                EXPECT_EQ(p["contentLength"], c.part_sizes[n - 1]) << "part " << n;
                // This marker stands in the signature in place of a hash of the body, so a piece
                // need not be hashed before it is sent.
                EXPECT_EQ(p["payloadHash"], "UNSIGNED-PAYLOAD");
                etags += "<ETag>" + std::regex_replace(p["etag"].get<std::string>(), std::regex("\""), "&quot;") +
                         "</ETag><PartNumber>" + std::to_string(n) + "</PartNumber>";
            }
            const json& complete = sent.back();
            EXPECT_EQ(complete["method"], "POST");
            EXPECT_TRUE(complete["query"].get<std::string>().starts_with("uploadId=")) << complete.dump();
            EXPECT_EQ(complete["contentType"], "application/xml");
            // The Part tags are removed from the real body because the expected text is built
            // without them. "<PartNumber>" is not touched, as the pattern wants the bracket
            // directly after "Part".
            EXPECT_EQ(std::regex_replace(complete["body"].get<std::string>(), std::regex("</?Part>"), ""),
                      "<CompleteMultipartUpload xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">" + etags +
                          "</CompleteMultipartUpload>");
            EXPECT_EQ(complete["status"], 200);
            EXPECT_LE(MaxInFlight().get<int>(), 5);
            EXPECT_EQ(Uploads(), json::array()) << "the completed upload keeps no parts";
        }

        testsupport::HttpAnswer got = Fetch(stored->url);
        ASSERT_EQ(got.status, 200) << got.error;
        EXPECT_TRUE(got.body == Content(part)) << "fetched " << got.body.size() << " bytes";

        // Cleared again, so the next record holds just what the delete causes.
        peer_->Control("POST", "/__reset");
        ASSERT_TRUE(oss->DeleteFile(stored->key));
        // The wait ended at the first head that found the object gone.
        const json after = Requests();
        // The delete and a single poll. The store waits for the object to vanish, and a 404 on the
        // first look ends that wait.
        ASSERT_EQ(after.size(), 2u) << after.dump();
        EXPECT_EQ(after[0]["method"], "DELETE");
        EXPECT_EQ(after[0]["path"], object_path);
        EXPECT_EQ(after[1]["method"], "HEAD");
        EXPECT_EQ(after[1]["status"], 404);
        EXPECT_EQ(Fetch(stored->url, "HEAD").status, 404);
    }
    EXPECT_TRUE(log_->Lines().empty());
}

TEST_F(S3Store, VirtualHostedRequestsGoToTheBucketHost) {
    // The region's public address, over http, reached through the outbound connect-to setting.
    Configure([&](config::Server& s) {
        // An empty endpoint makes the store use the region's public host name, and without path
        // style the bucket goes in front of it. Turning SSL off selects port 80, which the route
        // has to name as well.
        s.aws_s3.endpoint = "";
        s.aws_s3.s3_force_path_style = false;
        s.aws_s3.disable_ssl = true;
        s.outbound.connect_to = {"media.s3.us-east-1.amazonaws.com:80:127.0.0.1:" + std::to_string(peer_->port())};
    });
    // The first size is one request, the second a multipart upload in pieces of 5, 5 and 1 MiB, so
    // both kinds are checked for the right host.
    for (std::size_t size : {std::size_t{300}, 11 * kMiB}) {
        SCOPED_TRACE(size);
        peer_->Control("POST", "/__reset");
        const upload::FilePart part = Part("v h.bin", size);
        utils::Result<upload::Stored> stored = upload::AwsS3(global::Config(), global::Log()).UploadFile(part);
        ASSERT_TRUE(stored) << stored.error().message;
        for (const json& r : Requests()) {
            EXPECT_EQ(r["host"], "media.s3.us-east-1.amazonaws.com");
            // The bucket stands in the host name, so the path starts with the prefix and not with
            // "/media". This holds for each request of a multipart upload too.
            EXPECT_EQ(r["path"], "/uploads/" + objstore::S3KeyPath(stored->key));
        }
        // Read back in path style from the peer's own address: both styles name the same object.
        testsupport::HttpAnswer got = Fetch(peer_->url() + "/media/uploads/" + stored->key);
        ASSERT_EQ(got.status, 200);
        EXPECT_TRUE(got.body == Content(part));

        ASSERT_TRUE(upload::AwsS3(global::Config(), global::Log()).DeleteFile(stored->key));
        EXPECT_EQ(Fetch(peer_->url() + "/media/uploads/" + stored->key, "HEAD").status, 404);
    }
}

TEST_F(S3Store, HttpsToThePublicAddressTrustsOnlyTheConfiguredCertificates) {
    // A certificate for the bucket's public host name, made for this run.
    const fs::path cert = dir_.path() / "cert.pem", key = dir_.path() / "key.pem";
    // The alternative name has to be the host in the request's URL. The client checks the
    // certificate against that name and not against the local address the connection is routed to.
    testsupport::Child openssl(
        "/usr/bin/openssl",
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(), "-out", cert.string(), "-days", "1",
         "-subj", "/CN=s3 test", "-addext", "subjectAltName=DNS:media.s3.us-east-1.amazonaws.com"},
        dir_.path());
    ASSERT_EQ(openssl.Wait(std::chrono::seconds(60)), 0) << openssl.Stderr();
    // Replaces the peer from SetUp, so the settings written there no longer fit and UsePeer has to
    // run again below.
    StartPeer({"--tls-cert", cert.string(), "--tls-key", key.string()});
    std::smatch m;
    std::string err = peer_->Stderr();
    // The peer announces its TLS port on its error output some time after it starts. The loop
    // looks again after 20 ms, at most 100 times, so it gives up after about two seconds. The text
    // is kept in err because the match results refer to it.
    for (int i = 0; i < 100 && !std::regex_search(err, m, std::regex("tls on port (\\d+)\\n")); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        err = peer_->Stderr();
    }
    ASSERT_FALSE(m.empty()) << err;
    // Copied out of the match results, which depend on the text in err.
    const std::string tls_port = m[1];

    UsePeer();
    // SSL is on unless disabled, so the route is for port 443. The peer's certificate is made
    // known through ca_file.
    Configure([&](config::Server& s) {
        s.aws_s3.endpoint = "";
        s.aws_s3.s3_force_path_style = false;
        s.outbound.connect_to = {"media.s3.us-east-1.amazonaws.com:443:127.0.0.1:" + tls_port};
        s.outbound.ca_file = cert.string();
    });
    // 6 MiB is split into 5 and 1, so the certificate is also used for the multipart requests.
    for (std::size_t size : {std::size_t{100}, 6 * kMiB}) {
        SCOPED_TRACE(size);
        const upload::FilePart part = Part("tls.bin", size);
        utils::Result<upload::Stored> stored = upload::AwsS3(global::Config(), global::Log()).UploadFile(part);
        ASSERT_TRUE(stored) << stored.error().message;
        testsupport::HttpAnswer got = Fetch(peer_->url() + "/media/uploads/" + stored->key);
        ASSERT_EQ(got.status, 200);
        EXPECT_TRUE(got.body == Content(part));
        ASSERT_TRUE(upload::AwsS3(global::Config(), global::Log()).DeleteFile(stored->key));
        EXPECT_EQ(Fetch(peer_->url() + "/media/uploads/" + stored->key, "HEAD").status, 404);
    }

    // Without the test certificate the peer is not trusted.
    Configure([](config::Server& s) { s.outbound.ca_file = ""; });
    // Clears the requests of the accepted uploads, so that an empty record at the end speaks for
    // the refused one alone.
    peer_->Control("POST", "/__reset");
    utils::Result<upload::Stored> untrusted = upload::AwsS3(global::Config(), global::Log()).UploadFile(Part("tls.bin", 100));
    ASSERT_FALSE(untrusted);
    // The wording belongs to the TLS library and may vary, so the pattern asks for one typical
    // word only.
    EXPECT_TRUE(std::regex_search(untrusted.error().message, std::regex("certificate|SSL")))
        << untrusted.error().message;
    EXPECT_EQ(log_->Count("function uploader.Upload() Filed"), 1);
    // The handshake fails before any HTTP request is sent, so the peer has nothing to record.
    EXPECT_EQ(Requests(), json::array()) << "nothing reached the store";
}

TEST_F(S3Store, UploadFailuresAreTheUploadErrorAndAreLogged) {
    struct Case {
        std::string what;
        std::function<void(config::Server&)> config;
        std::string filename;
        std::size_t size;
        std::string message;  // the returned error; a regular expression
    };
    // A port number with no listener behind it, so a connection to it is refused at once.
    const int closed = testsupport::FreePort();
    // The multipart case fails on its opening request and must report the same code as the single
    // upload. The last two cases fail on an address and a name the store will not use.
    const std::vector<Case> cases = {
        {"wrong secret", [](config::Server& s) { s.aws_s3.secret_key = "not-the-secret"; }, "a.txt", 10,
         "SignatureDoesNotMatch: The request signature we calculated does not match .*, status code: 403"},
        {"wrong secret, multipart", [](config::Server& s) { s.aws_s3.secret_key = "not-the-secret"; }, "b.bin",
         6 * kMiB, "SignatureDoesNotMatch: .*, status code: 403"},
        {"unknown key id", [](config::Server& s) { s.aws_s3.secret_id = "AKIDOTHER"; }, "a.txt", 10,
         "InvalidAccessKeyId: .*, status code: 403"},
        {"wrong region", [](config::Server& s) { s.aws_s3.region = "eu-west-1"; }, "a.txt", 10,
         "AuthorizationHeaderMalformed: .*, status code: 403"},
        {"missing bucket", [](config::Server& s) { s.aws_s3.bucket = "nothere"; }, "a.txt", 10,
         "NoSuchBucket: .+, status code: 404"},
        {"unreachable", [&](config::Server& s) { s.aws_s3.endpoint = "http://127.0.0.1:" + std::to_string(closed); },
         "a.txt", 10, ".*127\\.0\\.0\\.1.*"},
        {"malformed endpoint", [](config::Server& s) { s.aws_s3.endpoint = "ftp://x"; }, "a.txt", 10,
         "the S3 endpoint \"ftp://x\" is not an http or https address"},
        {"name that leaves its folder", [](config::Server&) {}, "a/../../x.txt", 10, ".*\"\\.\\.\" segment.*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(c.config);
        // The log grows over the cases, so each one is measured by the difference: exactly one
        // more line for the failed upload.
        const int before = log_->Count("function uploader.Upload() Filed");
        // The odd file names exist only in the struct. The source file gets its name from a
        // counter, so "a/../../x.txt" never becomes a path on the local disk.
        utils::Result<upload::Stored> r = upload::AwsS3(global::Config(), global::Log()).UploadFile(Part(c.filename, c.size));
        ASSERT_FALSE(r);
        EXPECT_TRUE(std::regex_match(r.error().message, std::regex(c.message))) << r.error().message;
        EXPECT_EQ(log_->Count("function uploader.Upload() Filed"), before + 1);
        // The test for an empty log comes first, so back() is not reached without a line. The line
        // must not contain the secret.
        EXPECT_FALSE(log_->Lines().empty() || log_->Lines().back().find(kSecret) != std::string::npos);
        // A failed transfer returns the bare cause, and the step's name appears in the log alone.
        // A source that cannot be opened differs: its returned error names the step, as checked at
        // the end.
        EXPECT_EQ(log_->Lines().back(), "function uploader.Upload() Filed err=" + r.error().message);
        // Undoes the edit of this case. Configure only adds changes, so a wrong secret would
        // otherwise spoil the cases after it.
        UsePeer();
    }

    upload::FilePart gone = Part("a.txt", 3);
    fs::remove(gone.path);
    utils::Result<upload::Stored> unreadable = upload::AwsS3(global::Config(), global::Log()).UploadFile(gone);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message, "function file.Open() Filed, err:No such file or directory");
    EXPECT_EQ(log_->Count("function file.Open() Filed"), 1);
}

TEST_F(S3Store, AFailedPartAbortsTheMultipartUpload) {
    // Picks the request for the second of three pieces. The ampersand closes the number, so the
    // pattern cannot also fit a part such as 20.
    peer_->Control("POST", "/__fail", R"({"query":"partNumber=2&"})");
    utils::Result<upload::Stored> r = upload::AwsS3(global::Config(), global::Log()).UploadFile(Part("big.bin", 12 * kMiB));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message,
              "InternalError: We encountered an internal error. Please try again., status code: 500");
    // One line for the whole upload, however many pieces were under way when it failed.
    EXPECT_EQ(log_->Count("function uploader.Upload() Filed"), 1);

    const json sent = Requests();
    ASSERT_FALSE(sent.empty());
    // The abort has to be the very last request. If it were sent while pieces were still in
    // transit, one of them could arrive after it and leave data behind.
    const json& last = sent.back();
    EXPECT_EQ(last["method"], "DELETE");
    EXPECT_TRUE(last["query"].get<std::string>().starts_with("uploadId=")) << last.dump();
    EXPECT_EQ(last["status"], 204) << "the upload was aborted";
    EXPECT_EQ(Uploads(), json::array()) << "no parts are left behind";
    for (const json& req : sent) {
        // Opening and completing are both POST requests; the query "uploads=" marks the opening
        // one, so any other POST would be a completion.
        const bool completion = req["method"] == "POST" && req["query"] != "uploads=";
        EXPECT_FALSE(completion) << "a failed upload is never completed: " << req.dump();
    }
}

TEST_F(S3Store, DeleteFailuresAreWordedAndAWaitThatGivesUpStillSucceeds) {
    const upload::FilePart part = Part("kept.txt", 64);
    utils::Result<upload::Stored> stored = upload::AwsS3(global::Config(), global::Log()).UploadFile(part);
    ASSERT_TRUE(stored) << stored.error().message;

    // The store accepts the delete but the object stays: the wait gives up after a few polls, and that is success.
    peer_->Control("POST", "/__reset");
    peer_->Control("POST", "/__keep", R"({"keep":true})");
    ASSERT_TRUE(upload::AwsS3(global::Config(), global::Log()).DeleteFile(stored->key));
    const json sent = Requests();
    // The delete and at least one poll. A size of one would mean that the store did not look
    // whether the object had gone.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0]["method"], "DELETE");
    for (std::size_t i = 1; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i]["method"], "HEAD");
        EXPECT_EQ(sent[i]["status"], 200);
    }
    // One delete and up to five polls, six requests at most. The object still answers 200
    // afterwards, so the returned success says that the delete was accepted, not that the object
    // has vanished.
    EXPECT_LE(sent.size(), 1u + 5u) << "at most five polls";
    EXPECT_EQ(Fetch(stored->url).status, 200);
    peer_->Control("POST", "/__reset");

    const int closed = testsupport::FreePort();
    struct Case {
        std::string what;
        std::function<void(config::Server&)> config;
        std::string key, message;  // message: a regular expression
    };
    // The keys are copies of the one stored above, so a delete that went through by mistake would
    // remove a real object, and the last check would notice it.
    const std::vector<Case> cases = {
        {"wrong secret", [](config::Server& s) { s.aws_s3.secret_key = "nope"; }, stored->key,
         "function svc\\.DeleteObject\\(\\) Filed, err:SignatureDoesNotMatch: .*, status code: 403"},
        {"unreachable", [&](config::Server& s) { s.aws_s3.endpoint = "http://127.0.0.1:" + std::to_string(closed); },
         stored->key, "function svc\\.DeleteObject\\(\\) Filed, err:.*127\\.0\\.0\\.1.*"},
        {"key that leaves the prefix", [](config::Server&) {}, "../" + stored->key,
         "function svc\\.DeleteObject\\(\\) Filed, err:.*\"\\.\\.\" segment.*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(c.config);
        // Taken anew for each case, because the log is shared by the three of them and by the
        // upload and delete before.
        const int before = log_->Count("function svc.DeleteObject() Filed");
        utils::Result<void> r = upload::AwsS3(global::Config(), global::Log()).DeleteFile(c.key);
        ASSERT_FALSE(r);
        EXPECT_TRUE(std::regex_match(r.error().message, std::regex(c.message))) << r.error().message;
        EXPECT_EQ(log_->Count("function svc.DeleteObject() Filed"), before + 1);
        // Brings the right secret and address back for the next case, and after the last one for
        // the checks on the peer below.
        UsePeer();
    }
    // Only the wrong-secret delete reached the store, and it was refused.
    const json refused = Requests();
    // The unreachable case went to the closed port and the key with ".." was rejected before
    // sending, which leaves one request out of three cases. No HEAD follows it, so a refused
    // delete does not start the wait.
    ASSERT_EQ(refused.size(), 1u) << refused.dump();
    EXPECT_EQ(refused[0]["method"], "DELETE");
    EXPECT_EQ(refused[0]["status"], 403);
    EXPECT_EQ(Fetch(stored->url).status, 200) << "no failed delete removed the object";
}

}  // namespace
