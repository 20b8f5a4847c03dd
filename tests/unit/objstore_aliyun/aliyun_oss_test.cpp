/*
 * Checks request signing, object addresses, endpoint parsing, error texts and HTTP dates for OSS.
 * The signature and bucket name tests hold no expected values: they gather their cases into one
 * JSON array, pass it to testsupport::VendorResults and compare answer i with case i, so both
 * lists must keep the same order. The remaining tests compare with literal text.
 */
#include "platform/objstore/aliyun_oss.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/objstore/http_date.h"
#include "support/vendor_script.h"

// The OSS header signature, object addresses and bucket names, compared with what the ali-oss library computes
// for the same requests.

namespace {

namespace oss = objstore::aliyun;
using nlohmann::json;

// Fixed, because the date is part of the signed text and both sides must sign the same one.
constexpr const char* kDate = "Tue, 15 Dec 2026 14:30:00 GMT";

// Sub-resources and headers are lists of pairs and not maps, so they reach the signing code in the
// order and letter case written in the case, and any sorting has to happen there.
struct SignCase {
    std::string name, endpoint, id, secret, method, bucket, key;
    std::vector<std::pair<std::string, std::string>> subresources;
    std::vector<oss::Header> headers;
};

TEST(AliyunSignature, MatchesTheVendorLibrary) {
    // Each case is built around one rule, given by its name. In the x-oss-date case, for instance,
    // the two dates differ by a day (14 and 15 December), so the result shows which of them was
    // signed. In the sub-resource case the names are given out of order, and "acl" has an empty
    // value.
    const std::vector<SignCase> cases = {
        {"plain put with type and digest",
         "https://oss-cn-hangzhou.aliyuncs.com",
         "LTAIexample",
         "secret",
         "PUT",
         "my-bucket",
         "uploads/2026-12-15/report.pdf",
         {},
         {{"Content-Type", "application/pdf"},
          {"Content-MD5", "eB5eJF1ptWaXm4bijSPyxw=="},
          {"Date", kDate},
          {"x-oss-date", kDate}}},
        {"spaces, unicode and reserved characters in the key",
         "oss-cn-beijing.aliyuncs.com",
         "id",
         "sec ret/+=",
         "PUT",
         "bkt_1",
         "base/uploads/a b/报告 final+v1?#%.txt",
         {},
         {{"Content-Type", "text/plain; charset=utf-8"}, {"Date", kDate}, {"x-oss-date", kDate}}},
        {"marks encodeURIComponent keeps",
         "http://oss-cn-shanghai.aliyuncs.com",
         "id",
         "s",
         "GET",
         "bucket",
         "~!*'()-_.x/y",
         {},
         {{"Date", kDate}, {"x-oss-date", kDate}}},
        {"x-oss- headers in any case, padded values, sorted",
         "https://oss-cn-hangzhou.aliyuncs.com",
         "AK",
         "秘密",
         "PUT",
         "bucket",
         "k",
         {},
         {{"X-OSS-Meta-Zeta", "  last "},
          {"x-oss-meta-alpha", "first"},
          {"X-Oss-Object-Acl", "private"},
          {"Content-Type", "image/png"},
          {"Date", kDate},
          {"x-oss-date", kDate}}},
        {"x-oss-date takes the date line",
         "https://oss-cn-hangzhou.aliyuncs.com",
         "AK",
         "SK",
         "DELETE",
         "bucket",
         "old.txt",
         {},
         {{"Date", "Mon, 14 Dec 2026 00:00:00 GMT"}, {"x-oss-date", kDate}}},
        {"sub-resources sorted, empty values bare",
         "https://oss-cn-hangzhou.aliyuncs.com",
         "AK",
         "SK",
         "PUT",
         "bucket",
         "big.bin",
         {{"uploadId", "0004B9894A22E5B1888A1E29F823"}, {"partNumber", "3"}, {"acl", ""}},
         {{"Content-Type", "application/octet-stream"}, {"Date", kDate}, {"x-oss-date", kDate}}},
    };

    json input = json::array();
    for (const SignCase& c : cases) {
        // Made an object explicitly, since a default json value is null and a case without entries
        // would then send null in place of {}.
        json headers = json::object();
        // A JSON object holds one value per name while the request keeps every pair, so a name
        // repeated in a case would make the two sides sign different input.
        for (const auto& [n, v] : c.headers) headers[n] = v;
        json subres = json::object();
        for (const auto& [n, v] : c.subresources) subres[n] = v;
        input.push_back({{"vendor", "aliyun"},
                         {"id", c.id},
                         {"secret", c.secret},
                         {"endpoint", c.endpoint},
                         {"method", c.method},
                         {"bucket", c.bucket},
                         {"key", c.key},
                         {"subres", subres},
                         {"headers", headers}});
    }
    // A single call answers all cases.
    const json want = testsupport::VendorResults(input);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const SignCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const oss::Request request{c.method, c.bucket, c.key, c.subresources, c.headers};
        // The text is compared before the signature made from it. If both differ, the fault lies
        // in how the text is put together; if only the second does, it lies in the signing step.
        EXPECT_EQ(oss::StringToSign(request), want[i]["stringToSign"].get<std::string>());
        EXPECT_EQ(oss::Authorization(c.id, c.secret, request), want[i]["authorization"].get<std::string>());
        const std::optional<oss::Endpoint> endpoint = oss::ParseEndpoint(c.endpoint);
        // Ends the whole test on failure, because the endpoint is dereferenced below.
        ASSERT_TRUE(endpoint);
        // The library defaults to http where we default to https; compare addresses for explicit schemes.
        if (c.endpoint.find("://") != std::string::npos) {
            // The one case without a scheme, the Beijing endpoint, skips this comparison, but its
            // signature has been compared above.
            EXPECT_EQ(oss::ObjectUrl(*endpoint, c.bucket, c.key), want[i]["url"].get<std::string>());
        }
    }
}

TEST(AliyunSignature, BucketNamesAreCheckedAsTheVendorLibraryChecksThem) {
    // The names sit at the edges of the rule: lengths 2, 3, 63 and 64, marks at the start, middle
    // and end, capitals, an empty name, and a line break inside. The Chinese name has three
    // characters but nine bytes in UTF-8, so counting either way matters.
    const std::vector<std::string> names = {"abc",
                                            "ab",
                                            "a_b",
                                            "_ab",
                                            "ab_",
                                            "-abc",
                                            "abc-",
                                            "a-b-c",
                                            "ABC",
                                            "a.b",
                                            "a b",
                                            "中文名",
                                            "",
                                            "my_bucket-01",
                                            std::string(63, 'a'),
                                            std::string(64, 'a'),
                                            "a/b",
                                            "a\nb"};
    json input = json::array();
    for (const std::string& n : names) input.push_back({{"vendor", "aliyun-bucket"}, {"bucket", n}});
    const json want = testsupport::VendorResults(input);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The quotes in the failure text make an empty name or a blank visible.
        EXPECT_EQ(oss::ValidBucketName(names[i]), want[i]["valid"].get<bool>()) << "\"" << names[i] << "\"";
    }
}

TEST(AliyunEndpoint, SchemeDefaultsToHttpsAndIpAddressesTakeTheBucketInThePath) {
    struct Case {
        std::string endpoint;
        bool ok;
        std::string url;  // of bucket "bkt" and key "a b.txt"
    };
    // The second entry combines several rules: the blanks around it are dropped, the scheme is
    // accepted in capitals and written in lower case, and the path is ignored. A port is kept, and
    // user information before the host is refused.
    const Case cases[] = {
        {"oss-cn-hangzhou.aliyuncs.com", true, "https://bkt.oss-cn-hangzhou.aliyuncs.com/a%20b.txt"},
        {" HTTP://oss-cn-hangzhou.aliyuncs.com/ignored/path ", true,
         "http://bkt.oss-cn-hangzhou.aliyuncs.com/a%20b.txt"},
        {"https://oss.example.com:8443", true, "https://bkt.oss.example.com:8443/a%20b.txt"},
        {"http://127.0.0.1:9000", true, "http://127.0.0.1:9000/bkt/a%20b.txt"},
        {"10.0.0.256", true, "https://bkt.10.0.0.256/a%20b.txt"},  // not an address: a (bad) host name
        {"", false, ""},
        {"ftp://oss-cn-hangzhou.aliyuncs.com", false, ""},
        {"https://", false, ""},
        {"https://user@evil.example", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint);
        std::string why;
        // The reason is an optional output: the signature test above calls ParseEndpoint without
        // it.
        const std::optional<oss::Endpoint> ep = oss::ParseEndpoint(c.endpoint, &why);
        ASSERT_EQ(ep.has_value(), c.ok);
        if (ep) {
            EXPECT_EQ(oss::ObjectUrl(*ep, "bkt", "a b.txt"), c.url);
        } else {
            // Only the presence of a reason is required, so its wording may change freely.
            EXPECT_FALSE(why.empty());
        }
    }
}

TEST(AliyunErrors, ServiceErrorsAreWordedFromTheirXml) {
    // The message keeps its own full stop, which is why the expected text reads "match., request
    // id".
    EXPECT_EQ(oss::ErrorText(403,
                             "<?xml version=\"1.0\"?><Error><Code>SignatureDoesNotMatch</Code><Message>The request "
                             "signature does not match.</Message><RequestId>5C3D</RequestId></Error>"),
              "status 403, code SignatureDoesNotMatch, message: The request signature does not match., request id "
              "5C3D");
    // A body that is not the service's XML adds nothing: just the status is given, and "Bad
    // Gateway" is not repeated.
    EXPECT_EQ(oss::ErrorText(502, "Bad Gateway"), "status 502");
}

TEST(HttpDate, IsTheEnglishGmtForm) {
    using namespace std::chrono;
    // The parts add up to a time in whole seconds, and the hour appears unchanged as 18, since no
    // local offset is applied.
    EXPECT_EQ(objstore::HttpDate(sys_days{year{2005} / 11 / 17} + hours{18} + minutes{49} + seconds{58}),
              "Thu, 17 Nov 2005 18:49:58 GMT");
    // A date alone stands for midnight, and the single-digit day is padded to "04".
    EXPECT_EQ(objstore::HttpDate(sys_days{year{2026} / 1 / 4}), "Sun, 04 Jan 2026 00:00:00 GMT");
}

}  // namespace
