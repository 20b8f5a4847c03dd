/*
 * Hands a list of object operations to the vendor library, then rebuilds each request from the
 * method, query and headers it reports, signs it with the same keys and expects the same
 * authorization and object URL. Bucket and key come from the case itself, so our own addressing is
 * tested and not copied. Results are matched to cases by position. Two further tests need no
 * library: one fixes the exact text that gets signed, the other covers which endpoints parse and
 * the URL style they lead to.
 */
#include "platform/objstore/obs.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/vendor_script.h"

// The OBS header signature and object addresses, compared with what the esdk-obs-nodejs library computes for the
// same operations (it builds the headers and the query; we sign what it built and address the same object).

namespace {

namespace obs = objstore::obs;
using nlohmann::json;

// One fixed date goes with all the operations, because the date is part of the signed text and a
// moving clock would give a new signature on each run.
constexpr const char* kDate = "Tue, 15 Dec 2026 14:30:00 GMT";

// Turns %XX escapes back into bytes and leaves '+' alone, so it suits percent-encoded text but not
// form encoding. A '%' with fewer than two characters after it is copied as it stands; one
// followed by non-hex text such as "%zz" makes std::stoi throw.
std::string PercentDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            // Each escape gives one byte, so a UTF-8 character is put together over several
            // rounds: "%E6%8A%A5" becomes three bytes that form one character.
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// "?acl&versionId=v%201" -> {{"acl", ""}, {"versionId", "v 1"}}
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view url_path) {
    std::vector<std::pair<std::string, std::string>> out;
    if (url_path.starts_with("?")) url_path.remove_prefix(1);
    while (!url_path.empty()) {
        const std::size_t amp = url_path.find('&');
        // Items are cut at '&' and '=' before decoding, so an escaped "%26" or "%3D" inside a
        // value cannot split it. When no '&' is left, substr(0, npos) takes the rest.
        const std::string_view item = url_path.substr(0, amp);
        const std::size_t eq = item.find('=');
        // The npos test has to come before eq + 1: npos + 1 wraps to 0, and a bare "acl" would get
        // its own name as value.
        out.emplace_back(PercentDecode(item.substr(0, eq)),
                         eq == std::string_view::npos ? "" : PercentDecode(item.substr(eq + 1)));
        url_path = amp == std::string_view::npos ? std::string_view{} : url_path.substr(amp + 1);
    }
    return out;
}

// The server string goes unchanged to both the library and ParseEndpoint, so it may lack a scheme.
// The name serves just to label failures.
struct Case {
    std::string name, server, ak, sk, operation;
    json params;  // the library's parameters; Bucket and Key always present
};

TEST(ObsSignature, MatchesTheVendorLibrary) {
    // Values with outer spaces, such as " ann  ", check that both sides trim metadata alike before
    // signing. The two IP servers are there because they switch the endpoint to path style and to
    // another set of header names.
    const std::vector<Case> cases = {
        {"put with type, metadata and acl",
         "obs.cn-north-4.myhuaweicloud.com",
         "AKEXAMPLE",
         "secret",
         "PutObject",
         {{"Bucket", "bucket-1"},
          {"Key", "report.pdf"},
          {"ContentType", "application/pdf"},
          {"ACL", "public-read"},
          {"Metadata", {{"Owner", " ann  "}, {"a", "1"}}}}},
        {"spaces, unicode and reserved characters in the key",
         "https://obs.cn-north-4.myhuaweicloud.com",
         "AK",
         "sec ret/+=",
         "PutObject",
         {{"Bucket", "bucket-1"}, {"Key", "dir/a b/报告 final+v1?#%!*'()~.txt"}, {"ContentType", "image/png"}}},
        {"put without a content type",
         "http://obs.example.com:8080",
         "AK",
         "秘密",
         "PutObject",
         {{"Bucket", "b-2"}, {"Key", "plain"}}},
        {"sub-resources signed, other parameters not",
         "obs.cn-north-4.myhuaweicloud.com",
         "AK",
         "SK",
         "GetObject",
         {{"Bucket", "bucket-1"},
          {"Key", "k.txt"},
          {"VersionId", "v 1/2"},
          {"ResponseContentType", "text/plain"},
          {"ResponseCacheControl", "no-cache"}}},
        {"acl sub-resource with a version",
         "obs.cn-north-4.myhuaweicloud.com",
         "AK",
         "SK",
         "SetObjectAcl",
         {{"Bucket", "bucket-1"}, {"Key", "k.txt"}, {"VersionId", "42"}, {"ACL", "private"}}},
        {"multipart part: upload id and part number are sub-resources",
         "obs.cn-north-4.myhuaweicloud.com",
         "AK",
         "SK",
         "UploadPart",
         {{"Bucket", "bucket-1"}, {"Key", "big.bin"}, {"PartNumber", 2}, {"UploadId", "0000016B3E4A"}}},
        {"delete",
         "obs.cn-north-4.myhuaweicloud.com",
         "AK",
         "SK",
         "DeleteObject",
         {{"Bucket", "bucket-1"}, {"Key", "old name.txt"}}},
        {"an IP endpoint: path style and the S3-compatible names",
         "http://127.0.0.1:9000",
         "AK",
         "SK",
         "PutObject",
         {{"Bucket", "bucket-1"}, {"Key", "a b+.txt"}, {"ContentType", "text/plain"}, {"Metadata", {{"x", " y "}}}}},
        {"an IP endpoint, delete with a version",
         "https://10.1.2.3",
         "AK",
         "SK",
         "DeleteObject",
         {{"Bucket", "bucket-1"}, {"Key", "中文.txt"}, {"VersionId", "7"}}},
    };
    json input = json::array();
    for (const Case& c : cases) {
        input.push_back({{"vendor", "obs"},
                         {"ak", c.ak},
                         {"sk", c.sk},
                         {"server", c.server},
                         {"operation", c.operation},
                         {"params", c.params},
                         {"date", kDate}});
    }
    const json want = testsupport::VendorResults(input);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::optional<obs::Endpoint> endpoint = obs::ParseEndpoint(c.server);
        ASSERT_TRUE(endpoint);
        // The signer takes query values in plain form while urlPath carries them escaped, hence
        // the decoding: "v%201%2F2" has to go in as "v 1/2".
        obs::Request request{want[i]["method"],
                             c.params["Bucket"],
                             c.params["Key"],
                             ParseQuery(want[i]["urlPath"].get<std::string>()),
                             {}};
        // A JSON object iterates in name order, so the signer sees the headers sorted by name and
        // not in the order the library set them.
        for (const auto& [name, value] : want[i]["headers"].items()) {
            request.headers.emplace_back(name, value.get<std::string>());
        }
        // The style comes from the parsed endpoint, so a host wrongly taken for a name or an IP
        // address shows up here as well as in the URL.
        EXPECT_EQ(obs::Authorization(c.ak, c.sk, endpoint->style(), request),
                  want[i]["authorization"].get<std::string>());
        EXPECT_EQ(obs::ObjectUrl(*endpoint, request.bucket, request.key), want[i]["url"].get<std::string>());
    }
}

TEST(ObsSignature, DocumentedStringToSign) {
    // The service's own example: GET /object.txt of "bucket" with only a Date header.
    const obs::Request get{"GET", "bucket", "object.txt", {}, {{"Date", "Sat, 12 Oct 2015 08:12:38 GMT"}}};
    // The two blank lines are the places of Content-MD5 and Content-Type, which keep their line
    // breaks when the headers are absent. The bucket is part of the signed resource even if the
    // URL carries it in the host.
    EXPECT_EQ(obs::StringToSign(obs::kObsStyle, get), "GET\n\n\nSat, 12 Oct 2015 08:12:38 GMT\n/bucket/object.txt");
}

TEST(ObsEndpoint, SchemeDefaultsToHttpsAndIpAddressesArePathStyle) {
    struct Case {
        std::string endpoint;
        bool ok;
        std::string url;  // of bucket "bkt" and key "a b.txt"
        std::string_view auth_prefix;
    };
    // A path after the host is dropped and an explicit port is kept. With an IP address the bucket
    // moves from the host into the path and the prefix turns from OBS to AWS. Refused are an empty
    // string, a port that is not a number, 70000 because ports end at 65535, and an unknown
    // scheme.
    const Case cases[] = {
        {"obs.cn-north-4.myhuaweicloud.com", true, "https://bkt.obs.cn-north-4.myhuaweicloud.com/a%20b.txt", "OBS"},
        {"http://obs.example.com:8080/path", true, "http://bkt.obs.example.com:8080/a%20b.txt", "OBS"},
        {"http://127.0.0.1:9000", true, "http://127.0.0.1:9000/bkt/a%20b.txt", "AWS"},
        {"", false, "", ""},
        {"obs.example.com:http", false, "", ""},
        {"obs.example.com:70000", false, "", ""},
        {"gopher://obs.example.com", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint);
        std::string why;
        const std::optional<obs::Endpoint> ep = obs::ParseEndpoint(c.endpoint, &why);
        ASSERT_EQ(ep.has_value(), c.ok);
        // A refused endpoint must give a reason, and the loop moves on because there is no value
        // to dereference; url and auth_prefix stay blank in those cases.
        if (!ep) {
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ(obs::ObjectUrl(*ep, "bkt", "a b.txt"), c.url);
        EXPECT_EQ(ep->style().auth_prefix, c.auth_prefix);
    }
}

}  // namespace
