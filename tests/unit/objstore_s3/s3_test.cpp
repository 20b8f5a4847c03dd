/*
 * Builds S3 addresses from an endpoint, region, bucket and key, signs requests to them and reads
 * or writes the XML of multipart uploads and errors. A target made from place, key and query is
 * handed to the signer, which returns the headers to send. For the vendor comparison those
 * requests are written to a JSON file, a Node.js script signs them in one run, and its signatures
 * are matched to ours by index. The remaining tests compare with literals and need no Node.js.
 */
#include "platform/objstore/s3.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/process.h"

// S3 request building: addresses, keys on the wire, signatures (compared with the vendor's signing library over a
// table of requests), and the multipart and error XML.

namespace {

namespace fs = std::filesystem;

// SOURCE_DIR has to come from the build as a string; it makes the script's path independent of the
// directory the tests are started in.
fs::path PeersDir() { return fs::path(SOURCE_DIR) / "tests" / "peers"; }

// Searches PATH from left to right and returns the first "node" the process may execute, or an
// empty string when there is none. An empty entry stands for the current directory, as in the
// shell: "/usr/bin::/opt" also tries "./node".
std::string NodeBinary() {
    // getenv gives null when PATH is unset, and a string stream cannot be built from null.
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        fs::path candidate = fs::path(dir.empty() ? "." : dir) / "node";
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

// Signing takes its time as an argument, so a fixed time makes the signature repeatable.
std::chrono::system_clock::time_point At(std::time_t t) { return std::chrono::system_clock::from_time_t(t); }

TEST(S3Address, PlacesBucketAndKeyByStyleSchemeAndPort) {
    struct Case {
        objstore::S3Place place;
        std::string key, query;
        std::string url, host;
    };
    // The two flags that end a place ask for path style and for plain http. A default port is
    // dropped from both URL and host, because the signed Host must equal the one sent. The bucket
    // "my.bucket" goes into the path over https but stays in the host over http: a wildcard
    // certificate covers a single label, so the extra dot would fail the TLS name check. A key's
    // own leading slash is kept, giving "media//1...".
    const Case cases[] = {
        // No endpoint: the region's public address, virtual-hosted.
        {{"", "us-west-2", "media", false, false},
         "p/1a.txt",
         "",
         "https://media.s3.us-west-2.amazonaws.com/p/1a.txt",
         "media.s3.us-west-2.amazonaws.com"},
        {{"", "cn-north-1", "media", true, false},
         "p/1a.txt",
         "",
         "https://s3.cn-north-1.amazonaws.com.cn/media/p/1a.txt",
         "s3.cn-north-1.amazonaws.com.cn"},
        {{"", "eu-west-1", "media", false, true},
         "k",
         "",
         "http://media.s3.eu-west-1.amazonaws.com/k",
         "media.s3.eu-west-1.amazonaws.com"},
        // An endpoint with its own scheme keeps it whatever disable-ssl says; a default port is not sent.
        {{"http://127.0.0.1:9000", "us-east-1", "media", true, false},
         "p/a b.txt",
         "uploads=",
         "http://127.0.0.1:9000/media/p/a%20b.txt?uploads=",
         "127.0.0.1:9000"},
        {{"https://minio.example:443/", "us-east-1", "media", false, true},
         "k",
         "",
         "https://media.minio.example/k",
         "media.minio.example"},
        {{"minio.example:9000", "us-east-1", "media", false, true},
         "k",
         "",
         "http://media.minio.example:9000/k",
         "media.minio.example:9000"},
        {{"minio.example", "us-east-1", "media", false, false},
         "k",
         "",
         "https://media.minio.example/k",
         "media.minio.example"},
        // Buckets that cannot be a host label go path style.
        {{"s3.example", "us-east-1", "my.bucket", false, false},
         "k",
         "",
         "https://s3.example/my.bucket/k",
         "s3.example"},
        {{"http://s3.example", "us-east-1", "my.bucket", false, false},
         "k",
         "",
         "http://my.bucket.s3.example/k",
         "my.bucket.s3.example"},
        {{"s3.example", "us-east-1", "My_Bucket", false, false},
         "k",
         "",
         "https://s3.example/My_Bucket/k",
         "s3.example"},
        {{"s3.example", "us-east-1", "10.0.0.1", false, false}, "k", "", "https://s3.example/10.0.0.1/k", "s3.example"},
        // Keys: unicode, '+', '~', reserved characters and an empty leading segment.
        {{"s3.example", "us-east-1", "media", true, false},
         "/1报告+v~1 (2).pdf",
         "",
         "https://s3.example/media//1%E6%8A%A5%E5%91%8A%2Bv~1%20%282%29.pdf",
         "s3.example"},
        {{"s3.example", "us-east-1", "media", false, false}, "", "", "https://media.s3.example/", "media.s3.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place.endpoint + " " + c.place.bucket + " " + c.key);
        // The query is handed over already encoded and appears unchanged after the '?', as
        // "uploads=" does in the fourth case.
        objstore::S3Target t = objstore::S3TargetFor(c.place, c.key, c.query);
        EXPECT_EQ(t.url, c.url);
        EXPECT_EQ(t.host, c.host);
    }
}

TEST(S3Address, RefusesWhatCannotBeAddressed) {
    const objstore::S3Place good{"s3.example", "us-east-1", "media", false, false};
    struct Case {
        objstore::S3Place place;
        std::string key;
    };
    // With no endpoint the region becomes part of the host name, so a region containing a slash or
    // nothing at all is refused before it can name another host. The port has to be present after
    // a colon and at most 65535. A "." or ".." segment is refused because URL handling would fold
    // "p/../secret" into "secret", a different object from the one signed.
    const Case cases[] = {
        {{"ftp://s3.example", "us-east-1", "media", false, false}, "k"},
        {{"s3.example/path?x", "us-east-1", "media", false, false}, "k"},
        {{"s3.example:99999", "us-east-1", "media", false, false}, "k"},
        {{"s3.example:", "us-east-1", "media", false, false}, "k"},
        {{"http://", "us-east-1", "media", false, false}, "k"},
        {{"", "us-east-1.evil.example/", "media", false, false}, "k"},
        {{"", "", "media", false, false}, "k"},
        {{"s3.example", "us-east-1", "", false, false}, "k"},
        // Keys whose path a URL would resolve to another object.
        {good, "p/../secret"},
        {good, "./k"},
        {good, "p/.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place.endpoint + " " + c.place.region + " " + c.key);
        EXPECT_THROW(objstore::S3TargetFor(c.place, c.key), objstore::S3AddressError);
    }
    // Only a whole segment equal to "." or ".." is refused; the segments here are "..a", ".b." and
    // "...".
    EXPECT_NO_THROW(objstore::S3TargetFor(good, "p/..a/.b./...")) << "dots inside names are plain characters";
}

// Our signatures equal those of @smithy/signature-v4 set up as the S3 client sets it up.
TEST(S3Signature, MatchesTheVendorSigner) {
    const std::string node = NodeBinary();
    // Missing Node.js or a missing package fails the test instead of skipping it, so the
    // comparison cannot drop out unnoticed.
    ASSERT_FALSE(node.empty()) << "node is not installed (the reference signer needs Node.js 18 or later)";
    ASSERT_TRUE(fs::exists(PeersDir() / "node_modules" / "@smithy" / "signature-v4" / "package.json"))
        << "run scripts/npm-test-tools";

    const objstore::S3Place path_style{"http://127.0.0.1:9000", "us-east-1", "media", true, false};
    const objstore::S3Place virtual_host{"", "ap-southeast-1", "media", false, false};
    // ETags keep their quotes, which are part of the value. The body is built once so that its
    // hash can go into the completing request below.
    const std::string complete = objstore::CompleteMultipartXml({"\"a1\"", "\"b2\""});
    struct Case {
        objstore::S3Place place;
        std::string method, key, query;
        objstore::S3Headers headers;
        std::string payload;  // the body hash, or UNSIGNED-PAYLOAD
        objstore::S3Keys keys;
        std::time_t time;
    };
    const objstore::S3Keys keys{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"};
    // Requests without a body sign the hash of the empty string and not an empty field.
    const std::string empty = objstore::PayloadHash("");
    const std::string unsigned_payload(objstore::kUnsignedPayload);
    // Times rise by one second from case to case, so an answer matched to the wrong request would
    // not agree. Queries are written in encoded form, such as "%2Bxyz%3D%3D", and must reach the
    // signature without being encoded a second time. Keys, by contrast, are plain text and get
    // encoded when the target is built.
    const std::vector<Case> cases = {
        {path_style, "PUT", "uploads/1700000000report.pdf", "", {}, unsigned_payload, keys, 1700000000},
        {virtual_host, "PUT", "uploads/1700000000my report final.pdf", "", {}, unsigned_payload, keys, 1700000001},
        {path_style, "PUT", "上传/1700000000报告 ü.pdf", "", {}, unsigned_payload, keys, 1700000002},
        {virtual_host, "PUT", "a+b/c~d/e=f&g;h,(i)!*'@$", "", {}, unsigned_payload, keys, 1700000003},
        {path_style, "PUT", "/1700000000leading.txt", "", {}, unsigned_payload, keys, 1700000004},
        {path_style, "POST", "uploads/big.bin", "uploads=", {}, empty, keys, 1700000005},
        {virtual_host,
         "PUT",
         "uploads/big.bin",
         "partNumber=3&uploadId=VXBsb2FkIElE%2Bxyz%3D%3D",
         {},
         unsigned_payload,
         keys,
         1700000006},
        {path_style,
         "POST",
         "uploads/big file.bin",
         "uploadId=2~a%2Fb",
         {{"Content-Type", "application/xml"}},
         objstore::PayloadHash(complete),
         keys,
         1700000007},
        {virtual_host, "DELETE", "uploads/big.bin", "uploadId=abc", {}, empty, keys, 1700000008},
        {virtual_host, "HEAD", "uploads/1700000000a b.txt", "", {}, empty, keys, 1700000009},
        {path_style, "DELETE", "uploads/1700000000a b.txt", "", {}, empty, {"AK2", "another/secret+key"}, 1700000010},
        {path_style,
         "PUT",
         "k",
         "",
         {{"Content-Type", "text/plain; charset=utf-8"}},
         objstore::PayloadHash("hello"),
         keys,
         1700000011},
    };

    nlohmann::json input = nlohmann::json::array();
    std::vector<std::string> ours;
    for (const Case& c : cases) {
        objstore::S3Target t = objstore::S3TargetFor(c.place, c.key, c.query);
        // The region passed to the signer is the one of the place, since it enters the credential
        // scope as well as the default host.
        objstore::S3Headers sent =
            objstore::SignS3(t, c.method, c.headers, c.payload, c.keys, c.place.region, At(c.time));
        nlohmann::json headers = nlohmann::json::object();
        std::string amz_date;
        // The signed headers are split for the script: Authorization is the result under test and
        // is held back, the date goes in a field of its own, and the rest are passed on as the
        // headers to sign.
        for (const auto& [name, value] : sent) {
            if (name == "Authorization") {
                ours.push_back(value);
            } else if (name == "X-Amz-Date") {
                amz_date = value;
            } else {
                headers[name] = value;
            }
        }
        // Host, path and query are taken from the target and not from the case, so the reference
        // signs exactly what we would send, with the path already encoded.
        input.push_back({{"method", c.method},
                         {"host", t.host},
                         {"path", t.path},
                         {"query", t.query},
                         {"headers", headers},
                         {"accessKeyId", c.keys.access_key_id},
                         {"secretAccessKey", c.keys.secret_access_key},
                         {"region", c.place.region},
                         {"amzDate", amz_date}});
    }
    // A request without an Authorization header would shift the later signatures by one and make
    // the index comparison below meaningless.
    ASSERT_EQ(ours.size(), cases.size()) << "every request carries an Authorization header";

    testsupport::TempDir dir;
    // The file must be complete before the child starts, as the script gets its path on the
    // command line.
    dir.Write("cases.json", input.dump());
    testsupport::Child child(
        node, {(PeersDir() / "s3-sign-reference.js").string(), "--input", (dir.path() / "cases.json").string()},
        PeersDir());
    // The exit code is checked before the output is parsed, so a failing script reports its own
    // error text and not a JSON exception.
    ASSERT_EQ(child.Wait(std::chrono::seconds(60)), 0) << child.Stderr();
    const nlohmann::json theirs = nlohmann::json::parse(child.Stdout());
    ASSERT_EQ(theirs.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].method + " " + cases[i].key + "?" + cases[i].query);
        EXPECT_EQ(ours[i], theirs[i].get<std::string>());
    }
}

TEST(S3Signature, SignsHostDateAndPayloadAndLeavesEmptyHeadersOut) {
    const objstore::S3Target t = objstore::S3TargetFor({"s3.example", "us-east-1", "media", false, false}, "k");
    const objstore::S3Headers h = objstore::SignS3(t, "POST", {{"Content-Type", ""}}, objstore::kUnsignedPayload,
                                                   {"AK", "SK"}, "us-east-1", At(1700000000));
    // Headers are sent in this order with the date before the payload hash, while the
    // SignedHeaders list further down is sorted and lowercase, so there the hash comes first. The
    // empty Content-Type is in neither.
    const objstore::S3Headers want = {
        {"Host", "media.s3.example"}, {"X-Amz-Date", "20231114T221320Z"}, {"x-amz-content-sha256", "UNSIGNED-PAYLOAD"}};
    // Three expected headers plus Authorization make four. The assert protects the indexed reads
    // and the call to back().
    ASSERT_EQ(h.size(), want.size() + 1);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(h[i], want[i]);
    EXPECT_EQ(h.back().first, "Authorization");
    // The credential scope takes just the day, 20231114, from the full date. The signature's value
    // is left open here, since the comparison with the reference signer covers it.
    EXPECT_TRUE(
        h.back().second.starts_with("AWS4-HMAC-SHA256 Credential=AK/20231114/us-east-1/s3/aws4_request, "
                                    "SignedHeaders=host;x-amz-content-sha256;x-amz-date, Signature="))
        << h.back().second;
}

TEST(S3Xml, MultipartBodiesAndErrorAnswers) {
    // Part numbers come from the position in the list, starting at 1, so ETags must be passed in
    // part order with no gaps. Quotes and angle brackets are escaped, or an ETag could break the
    // XML.
    EXPECT_EQ(objstore::CompleteMultipartXml({"\"e1\"", "\"<&>\""}),
              "<CompleteMultipartUpload xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
              "<Part><ETag>&quot;e1&quot;</ETag><PartNumber>1</PartNumber></Part>"
              "<Part><ETag>&quot;&lt;&amp;&gt;&quot;</ETag><PartNumber>2</PartNumber></Part>"
              "</CompleteMultipartUpload>");

    // The id is returned exactly as received, with its '+' and '/'; it needs encoding before it
    // can go into a query.
    EXPECT_EQ(objstore::UploadIdOf("<?xml version=\"1.0\"?><InitiateMultipartUploadResult xmlns=\"x\"><Bucket>b"
                                   "</Bucket><Key>k</Key><UploadId>VXBs+b2Fk/==</UploadId>"
                                   "</InitiateMultipartUploadResult>"),
              "VXBs+b2Fk/==");
    // An empty UploadId counts as none at all, because later part requests could not name the
    // upload. An error document gives no id either.
    for (const char* no_id : {"", "not xml", "<InitiateMultipartUploadResult/>",
                              "<InitiateMultipartUploadResult><UploadId></UploadId></InitiateMultipartUploadResult>",
                              "<Error><Code>AccessDenied</Code></Error>"}) {
        EXPECT_EQ(objstore::UploadIdOf(no_id), std::nullopt) << no_id;
    }

    struct Case {
        long status;
        std::string body, text;
    };
    // The status goes last, and alone when the body is empty or not an error document, so a
    // proxy's HTML page is not quoted. Entities are decoded: "a &amp; b" reads "a & b". An error
    // inside a 200 answer is still reported, since S3 can send the status of a multipart
    // completion before the outcome is known.
    const Case cases[] = {
        {404,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>NoSuchBucket</Code><Message>The bucket "
         "does not exist</Message><BucketName>b</BucketName></Error>",
         "NoSuchBucket: The bucket does not exist, status code: 404"},
        {403, "<Error><Code>SignatureDoesNotMatch</Code><Message>a &amp; b</Message></Error>",
         "SignatureDoesNotMatch: a & b, status code: 403"},
        {200, "<Error><Code>InternalError</Code><Message>try again</Message></Error>",
         "InternalError: try again, status code: 200"},
        {503, "", "status code: 503"},
        {502, "<html>bad gateway</html>", "status code: 502"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(objstore::ErrorText(c.status, c.body), c.text);
    }
}

}  // namespace
