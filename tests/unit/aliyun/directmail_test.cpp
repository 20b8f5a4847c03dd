/*
 * Checks a signed DirectMail request from the bottom up: percent-encoding of one value, the sorted
 * query, the string to sign, the signature, the finished address, then the outcome of a send.
 * Parameters travel as a map into SortQueryString, whose text feeds ComputeSignature and also ends
 * the address that ComposeUrl builds, so a change in encoding or order shows in several tests.
 * Where a whole parameter set is compared, nonce and time are passed in as fixed text. The send
 * tests use base addresses that cannot lead to an HTTP request, so they need no mail server.
 */
#include "platform/aliyun/directmail.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

namespace {

struct EncodeCase {
    const char* in;
    const char* out;
};

class SpecialUrlEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(SpecialUrlEncode, Encodes) { EXPECT_EQ(aliyun::SpecialUrlEncode(GetParam().in), GetParam().out); }

// Encoding works on UTF-8 bytes: "é" is two bytes and gives %C3%A9, "中" is three and gives
// %E4%B8%AD. A space must become %20 rather than the "+" of form encoding, "*" is escaped and "~"
// is left alone, because the signature covers this exact text and one differing byte changes it.
INSTANTIATE_TEST_SUITE_P(Cases, SpecialUrlEncode,
                         ::testing::Values(EncodeCase{"a b", "a%20b"}, EncodeCase{"*", "%2A"}, EncodeCase{"~", "~"},
                                           EncodeCase{"/", "%2F"}, EncodeCase{"+", "%2B"}, EncodeCase{"=", "%3D"},
                                           EncodeCase{"&", "%26"}, EncodeCase{"%", "%25"},
                                           EncodeCase{"AZaz09-_.", "AZaz09-_."}, EncodeCase{"é中", "%C3%A9%E4%B8%AD"},
                                           EncodeCase{"!'()", "%21%27%28%29"}, EncodeCase{"", ""}));

// The provider's published example of its RPC signature: the parameters of a DescribeRegions call signed with the
// secret "testsecret".
const std::map<std::string, std::string> kPublishedExample = {
    {"AccessKeyId", "testid"},
    {"Action", "DescribeRegions"},
    {"Format", "XML"},
    {"SignatureMethod", "HMAC-SHA1"},
    {"SignatureNonce", "3ee8c1b8-83d3-44af-a94f-4e0ad82fd6cf"},
    {"SignatureVersion", "1.0"},
    {"Timestamp", "2016-02-23T12:46:24Z"},
    {"Version", "2014-05-26"},
};

TEST(DirectMailSignature, MatchesThePublishedExample) {
    const std::string canonical = aliyun::SortQueryString(kPublishedExample);
    EXPECT_EQ(canonical,
              "AccessKeyId=testid&Action=DescribeRegions&Format=XML&SignatureMethod=HMAC-SHA1&SignatureNonce=3ee8c1b8-"
              "83d3-44af-a94f-4e0ad82fd6cf&SignatureVersion=1.0&Timestamp=2016-02-23T12%3A46%3A24Z&Version=2014-05-26");
    // The whole query is encoded a second time: the timestamp's colon, already %3A, becomes %253A,
    // and the "=" and "&" between parameters become %3D and %26. The %2F in the middle is the
    // encoded root path.
    const std::string string_to_sign = "GET&%2F&" + aliyun::SpecialUrlEncode(canonical);
    EXPECT_EQ(string_to_sign,
              "GET&%2F&AccessKeyId%3Dtestid%26Action%3DDescribeRegions%26Format%3DXML%26SignatureMethod%3DHMAC-SHA1%26"
              "SignatureNonce%3D3ee8c1b8-83d3-44af-a94f-4e0ad82fd6cf%26SignatureVersion%3D1.0%26Timestamp%3D2016-02-"
              "23T12%253A46%253A24Z%26Version%3D2014-05-26");
    // SignString uses its second argument as the HMAC key unchanged, so the "&" after the secret
    // is written out here, while ComputeSignature below takes the bare secret. The result is raw
    // Base64, with "+" and "=" still in it.
    EXPECT_EQ(aliyun::SignString(string_to_sign, "testsecret&"), "OLcrmsQ3IzkiKvdnVGbjM+kS0oT=");
    // The same signature made ready for a query: "+" becomes %2B and the closing "=" becomes %3D.
    EXPECT_EQ(aliyun::ComputeSignature(canonical, "testsecret", "GET"), "OLeaidS1JvxuMvnyHOwuJ%2BuX5qY%3D");
    // An empty method counts as GET. POST must give another signature because the method opens the
    // string to sign.
    EXPECT_EQ(aliyun::ComputeSignature(canonical, "testsecret", ""), "OLeaidS1JvxuMvnyHOwuJ%2BuX5qY%3D");
    EXPECT_NE(aliyun::ComputeSignature(canonical, "testsecret", "POST"), "OLeaidS1JvxuMvnyHOwuJ%2BuX5qY%3D");
    // Signature stands in front of the canonical text and not inside it, since it is computed from
    // that text.
    EXPECT_EQ(aliyun::ComposeUrl(kPublishedExample, "testsecret", "https://ecs.aliyuncs.com"),
              "https://ecs.aliyuncs.com/?Signature=OLeaidS1JvxuMvnyHOwuJ%2BuX5qY%3D&" + canonical);
}

aliyun::DirectMailSettings Settings() {
    return {"https://dm.aliyuncs.com", "LTAIexampleid", "example-secret", "noreply@mail.example.com"};
}

TEST(DirectMailParameters, TheSeventeenInSortedOrder) {
    aliyun::MailMessage mail{"user@example.com", "Tarnwick  注册验证码", "<h1>注册验证码：123456</h1>"};
    auto params = aliyun::SingleSendMailParameters(Settings(), mail, "nonce", "2024-02-29T23:05:09+0000");
    const std::map<std::string, std::string> expected = {
        {"AccessKeyId", "LTAIexampleid"},
        {"AccountName", "noreply@mail.example.com"},
        {"Action", "SingleSendMail"},
        {"AddressType", "0"},
        {"Format", "json"},
        {"FromAlias", "Tarnwick"},
        {"HtmlBody", "<h1>注册验证码：123456</h1>"},
        {"ReplyToAddress", "true"},
        {"SignatureMethod", "HMAC-SHA1"},
        {"SignatureNonce", "nonce"},
        {"SignatureVersion", "1.0"},
        {"Subject", "Tarnwick  注册验证码"},
        {"TagName", "Tarnwick"},
        {"TextBody", "TextBody"},
        {"Timestamp", "2024-02-29T23:05:09+0000"},
        {"ToAddress", "user@example.com"},
        {"Version", "2015-11-23"},
    };
    // Comparing whole maps also catches an extra parameter, which would be signed and sent along
    // with the others.
    EXPECT_EQ(params, expected);

    std::string canonical = aliyun::SortQueryString(params);
    std::vector<std::string> names;
    // Cuts the query at each "&" and keeps the part before the first "=", which works because both
    // characters are escaped inside values. When no "&" is left, the rest is the last pair and pos
    // jumps to the end, which stops the loop.
    for (size_t pos = 0; pos < canonical.size();) {
        size_t amp = canonical.find('&', pos);
        std::string pair = canonical.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        names.push_back(pair.substr(0, pair.find('=')));
        pos = amp == std::string::npos ? canonical.size() : amp + 1;
    }
    const std::vector<std::string> order = {
        "AccessKeyId", "AccountName",    "Action",          "AddressType",    "Format",           "FromAlias",
        "HtmlBody",    "ReplyToAddress", "SignatureMethod", "SignatureNonce", "SignatureVersion", "Subject",
        "TagName",     "TextBody",       "Timestamp",       "ToAddress",      "Version"};
    EXPECT_EQ(names, order);
    // Spaces and non-ASCII subject text: encoded once in the address, twice in the string to sign.
    EXPECT_NE(canonical.find("&Subject=Tarnwick%20%20%E6%B3%A8%E5%86%8C%E9%AA%8C%E8%AF%81%E7%A0%81&"),
              std::string::npos);
    // The "+" of the zero offset has to travel as %2B, as a bare "+" in a query can be read as a
    // space.
    EXPECT_NE(canonical.find("&Timestamp=2024-02-29T23%3A05%3A09%2B0000&"), std::string::npos);
    std::string url = aliyun::ComposeUrl(params, "example-secret", "https://dm.aliyuncs.com");
    EXPECT_EQ(url.find(' '), std::string::npos);
    EXPECT_NE(url.find("Subject=Tarnwick%20%20%E6%B3%A8"), std::string::npos);
    // The secret takes part only as the HMAC key and must not appear in the address.
    EXPECT_EQ(url.find("example-secret"), std::string::npos);
}

TEST(DirectMailParameters, NonceAndTimestampForms) {
    // The digit 4 and the 8, 9, a or b that opens the fourth group mark a random UUID; upper-case
    // digits would fail.
    const std::regex uuid4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::string a = aliyun::NewSignatureNonce(), b = aliyun::NewSignatureNonce();
    EXPECT_TRUE(std::regex_match(a, uuid4)) << a;
    EXPECT_TRUE(std::regex_match(b, uuid4)) << b;
    EXPECT_NE(a, b);
    // 2024-02-29T23:05:09Z, a leap day late in the UTC day: no local offset may leak in.
    EXPECT_EQ(aliyun::FormatTimestamp(std::chrono::system_clock::from_time_t(1709247909)), "2024-02-29T23:05:09+0000");
    // Fractions of a second are cut, not rounded: 999 ms after the epoch still prints second 00.
    EXPECT_EQ(aliyun::FormatTimestamp(std::chrono::system_clock::from_time_t(0) + std::chrono::milliseconds(999)),
              "1970-01-01T00:00:00+0000");
}

TEST(DirectMailSend, AnEmptyAddressIsATransportError) {
    aliyun::DirectMailSettings settings = Settings();
    settings.base_address = "";
    aliyun::SendOutcome outcome = aliyun::SendSingleMail(settings, {"user@example.com", "s", "b"});
    EXPECT_FALSE(outcome.ok);
    // Status 0 tells a failure without any HTTP answer apart from a refusal by the server.
    EXPECT_EQ(outcome.http_status, 0);
    EXPECT_FALSE(outcome.error.empty());
    // The error text may be shown or logged, so it must carry neither the secret nor a signed
    // address.
    EXPECT_EQ(outcome.error.find("example-secret"), std::string::npos);
    EXPECT_EQ(outcome.error.find("Signature="), std::string::npos);
}

TEST(DirectMailSend, OnlyHttpSchemesAreRequested) {
    aliyun::DirectMailSettings settings = Settings();
    // A URL client that knows this scheme could read a local path, so the send has to fail with no
    // HTTP status.
    settings.base_address = "file:///etc";
    aliyun::SendOutcome outcome = aliyun::SendSingleMail(settings, {"user@example.com", "s", "b"});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.http_status, 0);
}

}  // namespace
