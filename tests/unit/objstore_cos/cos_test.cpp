/*
 * Signs a grid of requests with the COS signer and with the vendor's code, which gets the same
 * inputs as one JSON batch, and expects equal Authorization strings. The answers come back as a
 * flat array, so the loops that fill the batch and the loops that check it must nest alike. The
 * other tests need no vendor run: they hold signed name lists, the bucket host, escaped object
 * paths and error texts against literals.
 */
#include "platform/objstore/cos.h"

#include <gtest/gtest.h>

#include "support/vendor_sign.h"

// Tencent COS request signatures compared with the vendor's SDK, object paths and the service's errors.

namespace {

using nlohmann::json;

TEST(CosSignature, AuthorizationMatchesTheVendorSdk) {
    const std::string host = "examplebucket-1250000000.cos.ap-guangzhou.myqcloud.com";
    // Methods and header names vary in case because the signer has to normalise them as the vendor
    // does. The last end time, 32557710099, does not fit in 32 bits, so narrowing it would change
    // the signed text.
    const std::vector<objstore::CosSigning> cases = {
        {"PUT",
         "/uploads/1700000000a.png",
         {},
         {{"Host", host}, {"Content-Length", "13"}, {"Content-Type", "image/png"}},
         1700000000,
         1700000900},
        {"delete", "/uploads/1700000000报告 final+x.pdf", {}, {{"Host", host}}, 1557989151, 1557996351},
        {"GET",
         "/a b/c+d/(e)!*'~.txt",
         {{"response-content-type", "text/plain; charset=utf-8"}, {"versionId", "MTg0NDUx+/="}, {"acl", ""}},
         {{"host", host}, {"Range", "bytes=0-9"}, {"x-cos-meta-Name", "Value Ü"}, {"User-Agent", "unsigned"}},
         1,
         2},
        {"HEAD",
         "/dir/",
         {{"prefix", "example-folder/"}, {"Max-Keys", "10"}, {"delimiter", "/"}},
         {{"Host", host}, {"If-None-Match", "\"etag\""}, {"X-Cos-Traffic-Limit", "819200"}, {"Accept", "*/*"}},
         1484814099,
         32557710099},
    };
    struct Keys {
        std::string id, key;
    };
    const Keys keys[] = {{"AKIDexample", "secretkey"}, {"AKID with space", "sec+ret/key="}, {"ID-ü", "密钥"}};

    json in = {{"cos", json::array()}};
    for (const Keys& k : keys) {
        for (const auto& c : cases) {
            // JSON objects hold one value per name, so a case must not repeat a query or header
            // name, or the two signers would see different requests.
            json query = json::object(), headers = json::object();
            for (const auto& [n, v] : c.query) query[n] = v;
            for (const auto& [n, v] : c.headers) headers[n] = v;
            in["cos"].push_back({{"secretId", k.id},
                                 {"secretKey", k.key},
                                 {"method", c.method},
                                 {"pathname", c.pathname},
                                 {"query", query},
                                 {"headers", headers},
                                 {"keyTime", std::to_string(c.start) + ";" + std::to_string(c.end)}});
        }
    }
    const json want = testsupport::VendorSign(in)["cos"];
    // Three key pairs times four cases give 12 answers; a short array must stop the test before
    // want[i++] reads past its end.
    ASSERT_EQ(want.size(), std::size(keys) * cases.size());
    std::size_t i = 0;
    for (const Keys& k : keys) {
        for (const auto& c : cases) {
            SCOPED_TRACE(k.id + " " + c.method + " " + c.pathname);
            EXPECT_EQ(objstore::CosAuthorization(k.id, k.key, c), want[i++].get<std::string>());
        }
    }
}

TEST(CosSignature, OnlyTheServicesSignedHeadersAreListed) {
    const std::string auth = objstore::CosAuthorization(
        "id", "key",
        {"PUT", "/o", {{"B", "1"}, {"a", "2"}}, {{"Host", "h"}, {"Accept", "x"}, {"x-cos-acl", "private"}}, 1, 2});
    // B and a come out as a;b, lowercased and sorted, and Accept is dropped. The surrounding "&"
    // makes both lists match in full.
    EXPECT_NE(auth.find("&q-header-list=host;x-cos-acl&q-url-param-list=a;b&"), std::string::npos) << auth;
}

TEST(CosObjects, HostPathsAndErrors) {
    EXPECT_EQ(objstore::CosHost("examplebucket-1250000000", "ap-guangzhou"),
              "examplebucket-1250000000.cos.ap-guangzhou.myqcloud.com");
    struct PathCase {
        std::string object, path;
    };
    // Slashes stay and other reserved bytes become uppercase hex escapes. A slash is put in front
    // without merging, so "/lead" gives "//lead".
    const PathCase paths[] = {
        {"uploads/1700000000a.png", "/uploads/1700000000a.png"},
        {"a b/c+d?e#f%g", "/a%20b/c%2Bd%3Fe%23f%25g"},
        {"报告.pdf", "/%E6%8A%A5%E5%91%8A.pdf"},
        {"/lead", "//lead"},
    };
    for (const PathCase& c : paths) EXPECT_EQ(objstore::CosObjectPath(c.object), c.path) << c.object;

    struct ErrorCase {
        long status;
        std::string body, text;
    };
    // Without an XML error the raw body follows the status, so an empty body leaves "500 " with
    // its trailing space.
    const ErrorCase errors[] = {
        {403,
         "<?xml version='1.0' encoding='utf-8' ?>\n<Error>\n\t<Code>SignatureDoesNotMatch</Code>\n\t<Message>The "
         "Signature you specified is invalid.</Message>\n\t<RequestId>r</RequestId>\n</Error>",
         "403 SignatureDoesNotMatch: The Signature you specified is invalid."},
        {404, "<Error><Code>NoSuchBucket</Code><Message>The specified bucket does not exist.</Message></Error>",
         "404 NoSuchBucket: The specified bucket does not exist."},
        {502, "bad gateway", "502 bad gateway"},
        {500, "", "500 "},
    };
    for (const ErrorCase& c : errors) EXPECT_EQ(objstore::CosErrorText(c.status, c.body), c.text) << c.body;
}

}  // namespace
