/*
 * Gives the same keys, requests and zone names to the Qiniu code and to the vendor's library, and
 * expects equal tokens and hosts. Inputs travel as one JSON batch per test, and the answers are
 * read back by a running index, so the filling and checking loops must keep the same order. What
 * needs no library is checked against literals: the region query and its answer, the framing of
 * the upload form, the reading of upload answers, and the date and entry encodings.
 */
#include "platform/objstore/qiniu.h"

#include <gtest/gtest.h>

#include "platform/crypto/digest.h"
#include "support/vendor_sign.h"

// Qiniu tokens, zone hosts, region answers and upload forms, compared with what the vendor's own library makes.

namespace {

using nlohmann::json;

TEST(QiniuTokens, UploadTokensMatchTheVendorLibrary) {
    struct Case {
        std::string ak, sk, bucket;
        std::int64_t deadline;
    };
    // The policy is JSON text that gets signed, so a bucket with quotes, a backslash, a line break
    // and the byte \x01 checks that escaping agrees byte for byte; one differing escape changes
    // the whole token. The deadline 4102444800 is beyond a signed 32-bit integer.
    const Case cases[] = {
        {"ak", "sk", "my-bucket", 1700003600},
        {"access key with spaces", "secret key with spaces", "bucket", 1451491200},
        {"AK+/=", "sk+/=+/==", "b+/", 4102444800},
        {"钥匙", "秘密ü", "桶-ü", 1},
        {"ak", "sk", "quote\" back\\slash\nline\ttab\x01", 1700000000},
    };
    json in = {{"qiniuUpload", json::array()}};
    for (const Case& c : cases)
        in["qiniuUpload"].push_back(
            {{"accessKey", c.ak}, {"secretKey", c.sk}, {"bucket", c.bucket}, {"deadline", c.deadline}});
    const json want = testsupport::VendorSign(in)["qiniuUpload"];
    ASSERT_EQ(want.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.bucket);
        // The policy text is built first and the token then made from it, so a mismatch can come
        // from either step.
        EXPECT_EQ(objstore::QiniuUploadToken(c.ak, c.sk, objstore::QiniuPutPolicy(c.bucket, c.deadline)),
                  want[i].get<std::string>());
    }
}

TEST(QiniuTokens, ManagementTokensMatchTheVendorLibrary) {
    // The bucket and key are encoded into one URL path segment, so the space, the slash and the
    // non-ASCII letters in this key cannot break the URL.
    const std::string entry = objstore::QiniuEncodedEntry("bucket", "1700000000报告 final+/.pdf");
    // Content types differ because they decide whether the body counts in the signature: form
    // bodies and octet-stream bodies are treated differently. Header names come in mixed case and
    // out of order, and some are meant to have no effect, such as X-Other.
    const std::vector<objstore::QiniuSignedRequest> cases = {
        {"POST",
         "http://rs.qbox.me/delete/" + entry,
         "application/x-www-form-urlencoded",
         "",
         {{"X-Qiniu-Date", "20231114T221320Z"}}},
        {"post", "https://rs-z1.qbox.me/delete/" + entry, "", "", {{"x-qiniu-date", "20231114T221320Z"}}},
        {"GET", "http://rs.qiniu.com/stat/" + entry + "?marker=a%20b&limit=10", "", "", {}},
        {"POST",
         "http://api.qiniuapi.com/v2/x?a=1",
         "application/json",
         R"({"k":"v ü"})",
         {{"X-Qiniu-Meta-B", "2"}, {"x-qiniu-meta-a", "1"}, {"X-Qiniu-", "ignored"}, {"X-Other", "ignored"}}},
        {"POST", "http://up.qiniup.com/put", "application/octet-stream", "raw bytes are not signed", {}},
        {"POST", "http://rs.qbox.me/batch", "application/x-www-form-urlencoded", "op=/delete/" + entry, {}},
    };
    struct Keys {
        std::string ak, sk;
    };
    const Keys keys[] = {{"ak", "sk"}, {"access key", "secret+/key="}, {"钥匙", "秘密ü"}};

    json in = {{"qiniuManage", json::array()}};
    for (const Keys& k : keys) {
        for (const auto& c : cases) {
            json headers = json::object();
            for (const auto& [n, v] : c.headers) headers[n] = v;
            in["qiniuManage"].push_back({{"accessKey", k.ak},
                                         {"secretKey", k.sk},
                                         {"method", c.method},
                                         {"url", c.url},
                                         {"contentType", c.content_type},
                                         {"body", c.body},
                                         {"headers", headers}});
        }
    }
    const json want = testsupport::VendorSign(in)["qiniuManage"];
    // Three key pairs times six requests make 18 answers, and want[i++] below relies on that
    // number.
    ASSERT_EQ(want.size(), std::size(keys) * cases.size());
    std::size_t i = 0;
    for (const Keys& k : keys) {
        for (const auto& c : cases) {
            SCOPED_TRACE(k.ak + " " + c.method + " " + c.url);
            EXPECT_EQ(objstore::QiniuManagementToken(k.ak, k.sk, c), want[i++].get<std::string>());
        }
    }
}

TEST(QiniuZones, NamedZonesUseTheVendorsFixedHosts) {
    struct Case {
        std::string name, library_zone;
    };
    const Case cases[] = {{"ZoneHuadong", "Zone_z0"},
                          {"ZoneHuabei", "Zone_z1"},
                          {"ZoneHuanan", "Zone_z2"},
                          {"ZoneBeimei", "Zone_na0"},
                          {"ZoneXinjiapo", "Zone_as0"}};
    json in = {{"qiniuZones", json::array()}};
    for (const Case& c : cases)
        for (const bool cdn : {false, true}) in["qiniuZones"].push_back({{"zone", c.library_zone}, {"cdn", cdn}});
    const json want = testsupport::VendorSign(in)["qiniuZones"];
    std::size_t i = 0;
    for (const Case& c : cases) {
        for (const bool cdn : {false, true}) {
            SCOPED_TRACE(c.name + (cdn ? " cdn" : ""));
            const auto hosts = objstore::QiniuZoneHosts(c.name, cdn);
            // The assert must come before hosts-> is used, since an unknown zone name gives an
            // empty optional.
            ASSERT_TRUE(hosts.has_value());
            EXPECT_EQ(hosts->up, want[i]["up"].get<std::vector<std::string>>());
            EXPECT_EQ(hosts->rs, want[i]["rs"].get<std::string>());
            ++i;
        }
    }
    EXPECT_EQ(objstore::QiniuZoneHosts("ZoneHuadong", false)->up.front(), "up.qiniup.com");  // East China

    // Names are compared exactly: anything else is left to the region query.
    for (const char* other : {"zonehuadong", "ZoneHuaDong", "ZONEHUADONG", "z0", "", "ZoneHuadong "}) {
        EXPECT_FALSE(objstore::QiniuZoneHosts(other, false).has_value()) << other;
    }
}

TEST(QiniuRegions, TheQueryAnswerNamesTheFirstRegionsHosts) {
    // Query values are form-encoded: a space turns into '+', so a real '+' has to be sent as %2B
    // to stay distinct.
    EXPECT_EQ(objstore::QiniuRegionQueryPath("a k+/", "b ü"), "/v4/query?ak=a+k%2B%2F&bucket=b+%C3%BC");

    // Two decoys sit in this answer: acc_domains beside the wanted domains, and a second region.
    // Neither may reach the host list, and rs takes a single name where up keeps its whole list in
    // order.
    const auto ok = objstore::ParseQiniuRegionAnswer(
        R"({"hosts":[{"region":"z9","up":{"domains":["up-x.example","up-y.example"],"acc_domains":["acc.example"]},
            "rs":{"domains":["rs-x.example"]}},{"up":{"domains":["second.example"]}}]})");
    ASSERT_TRUE(ok.hosts) << ok.error;
    EXPECT_EQ(ok.hosts->up, (std::vector<std::string>{"up-x.example", "up-y.example"}));
    EXPECT_EQ(ok.hosts->rs, "rs-x.example");

    // Text that is not JSON, JSON of the wrong shape and an empty domain list all end the same
    // way, with no hosts and a reason, so a caller can test hosts alone. A plain string in place
    // of the domains array is refused too.
    for (const char* bad : {"", "[]", "{}", R"({"hosts":[]})", R"({"hosts":[{"up":{"domains":[]}}]})",
                            R"({"hosts":[{"up":{"domains":"up.example"}}]})", "not json"}) {
        const auto r = objstore::ParseQiniuRegionAnswer(bad);
        EXPECT_FALSE(r.hosts) << bad;
        EXPECT_FALSE(r.error.empty()) << bad;
    }
}

TEST(QiniuForms, FieldsAndTheFilePartAreFramedByTheBoundary) {
    // The key holds a quote and a line break to show two treatments. As a field value it is sent
    // raw, because the boundary ends it; inside the filename the same characters become %22, %0D
    // and %0A, since they would close the quoted name or the header line.
    const objstore::QiniuForm form =
        objstore::QiniuUploadForm("BOUNDARY", "tok:en", "17\"a\r\nb.txt", {{"x:name", "github logo"}});
    EXPECT_EQ(form.content_type, "multipart/form-data; boundary=BOUNDARY");
    EXPECT_EQ(form.head,
              "--BOUNDARY\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\ntok:en\r\n"
              "--BOUNDARY\r\nContent-Disposition: form-data; name=\"key\"\r\n\r\n17\"a\r\nb.txt\r\n"
              "--BOUNDARY\r\nContent-Disposition: form-data; name=\"x:name\"\r\n\r\ngithub logo\r\n"
              "--BOUNDARY\r\nContent-Disposition: form-data; name=\"file\"; filename=\"17%22a%0D%0Ab.txt\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\n");
    // The file's bytes belong between head and tail. The leading line break of the tail ends those
    // bytes, and the two closing dashes end the form.
    EXPECT_EQ(form.tail, "\r\n--BOUNDARY--\r\n");
}

TEST(QiniuAnswers, UploadAnswersGiveTheKeyOrTheServicesError) {
    struct Case {
        long status;
        std::string body, key, error;
    };
    // A 200 status alone is not success: an answer with no key becomes an error that quotes the
    // body. A JSON error text is passed on without the status, while a body that is not JSON gets
    // the status in front.
    const Case cases[] = {
        {200, R"({"hash":"Fh","key":"1700000000a.png"})", "1700000000a.png", ""},
        {401, R"({"error":"bad token"})", "", "bad token"},
        {614, R"({"error":"file exists"})", "", "file exists"},
        {502, "<html>bad gateway</html>", "", "502 <html>bad gateway</html>"},
        {200, R"({"hash":"Fh"})", "", R"(the upload answer names no key: {"hash":"Fh"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto a = objstore::ParseQiniuUploadAnswer(c.status, c.body);
        // A missing key reads as an empty string here, which is how the failing cases write it.
        EXPECT_EQ(a.key.value_or(""), c.key);
        EXPECT_EQ(a.error, c.error);
    }
    EXPECT_EQ(objstore::QiniuDate(1700000000), "20231114T221320Z");
    // Bucket and key are joined by a colon before encoding, so the pair travels as one value.
    EXPECT_EQ(objstore::QiniuEncodedEntry("b", "k?~"), crypto::Base64UrlSafe("b:k?~"));
}

}  // namespace
