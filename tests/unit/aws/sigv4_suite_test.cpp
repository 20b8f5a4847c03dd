/*
 * Compares the SigV4 signer with known answers at each stage: canonical request, string to sign
 * and signature, so a mismatch shows which stage went wrong. CaseNames lists the case folders when
 * the tests are registered; for each one SetUp parses request.txt and context.json, and the two
 * parameterized tests compare the signer's output with the folder's other files. The tests at the
 * end use small handmade requests for rules about the host, path encoding and the date.
 */
#include "platform/aws/sigv4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/aws/error.h"

// Every case of the published SigV4 test suite, signed both ways (Authorization header and presigned query).
// The suite is read where it lies (AWS_SIGV4_SUITE, default /work/shared/testdata/aws-sigv4); it is not copied
// into the repository.

namespace {

namespace fs = std::filesystem;

// A variable that is set but empty counts as unset.
fs::path SuiteDir() {
    const char* env = std::getenv("AWS_SIGV4_SUITE");
    return env && *env ? fs::path(env) : fs::path("/work/shared/testdata/aws-sigv4");
}

// Runs while the tests are being registered. With the error_code overload a missing folder gives
// an empty range instead of an exception. Names are sorted because directory order is unspecified
// and would shuffle the tests between machines.
std::vector<std::string> CaseNames() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(SuiteDir(), ec)) {
        if (entry.is_directory() && fs::exists(entry.path() / "context.json")) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    // A missing suite must fail, not leave an empty table: one row stands for it.
    if (names.empty()) names.push_back("suite-missing");
    return names;
}

// Binary mode keeps every byte, as the signatures depend on exact content. An unreadable file
// throws, which gtest reports as a failure of that test.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::chrono::system_clock::time_point ParseTime(const std::string& text) {
    std::tm tm{};
    std::istringstream in(text);
    in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%SZ");
    // timegm reads the fields as UTC; mktime would shift the signing time by the local time zone.
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

struct SuiteRequest {
    aws::SigningRequest request;
    std::vector<std::string> header_lines;  // raw, to tell which lines the signer added
};

// request.txt: "METHOD PATH[?QUERY] HTTP/1.1", header lines (indented lines continue the previous one), a blank
// line, the body. The path may contain spaces.
SuiteRequest ParseRequest(const std::string& text) {
    SuiteRequest out;
    std::vector<std::string> lines;
    size_t pos = 0, body_start = std::string::npos;
    // "<=" allows one more pass after a final newline. That pass sees an empty line and records an
    // empty body.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        // The first blank line after the request line ends the headers. Everything behind it is
        // the body, including any further newlines.
        if (!lines.empty() && line.empty()) {
            body_start = nl == std::string::npos ? text.size() : nl + 1;
            break;
        }
        lines.push_back(line);
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    const std::string& first = lines.at(0);
    size_t sp = first.find(' ');
    // Searching from the end lets the path contain spaces. "GET /a b?x=1 HTTP/1.1" gives the
    // target "/a b?x=1", then the path "/a b" and the query "x=1".
    size_t proto = first.rfind(" HTTP/");
    out.request.method = first.substr(0, sp);
    std::string target = first.substr(sp + 1, proto - sp - 1);
    size_t q = target.find('?');
    out.request.path = target.substr(0, q);
    out.request.query = q == std::string::npos ? "" : target.substr(q + 1);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        out.header_lines.push_back(line);
        if ((line[0] == ' ' || line[0] == '\t') && !out.request.headers.empty()) {
            // The line break and indentation stay in the value, so folding them is left to the
            // signer under test.
            out.request.headers.back().second += "\n" + line;
            continue;
        }
        size_t colon = line.find(':');
        // Splits at the first colon only, so a value may contain colons. Spaces after it are kept
        // for the signer to trim.
        out.request.headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
    }
    if (body_start != std::string::npos) out.request.body = text.substr(body_start);
    return out;
}

struct SuiteContext {
    aws::Credentials credentials;
    aws::SigningParams params;
    std::chrono::seconds expires{0};
};

// Required settings are read with doc[...], where a missing one turns into null and the conversion
// to string throws. Optional ones fall back to a default: normalize the path, don't add the body
// hash header, do sign the token, expire after 3600 seconds.
SuiteContext ParseContext(const std::string& text) {
    auto doc = nlohmann::json::parse(text);
    SuiteContext c;
    c.credentials.access_key_id = doc["credentials"]["access_key_id"];
    c.credentials.secret_access_key = doc["credentials"]["secret_access_key"];
    c.credentials.session_token = doc["credentials"].value("token", "");
    c.params.region = doc["region"];
    c.params.service = doc["service"];
    c.params.time = ParseTime(doc["timestamp"]);
    c.params.normalize_path = doc.value("normalize", true);
    c.params.add_content_sha256_header = doc.value("sign_body", false);
    c.params.omit_session_token = doc.value("omit_session_token", false);
    c.expires = std::chrono::seconds(doc.value("expiration_in_seconds", 3600));
    return c;
}

std::string Lower(std::string s) {
    // Takes unsigned char because tolower is undefined for negative char values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Loads one case folder per test; the parameter is the folder's name.
class SigV4Suite : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ASSERT_NE(GetParam(), "suite-missing")
            << "the SigV4 test suite is not at " << SuiteDir() << " (set AWS_SIGV4_SUITE to its folder)";
        dir_ = SuiteDir() / GetParam();
        parsed_ = ParseRequest(ReadFile(dir_ / "request.txt"));
        context_ = ParseContext(ReadFile(dir_ / "context.json"));
    }
    std::string Expected(const char* file) const { return ReadFile(dir_ / file); }

    fs::path dir_;
    SuiteRequest parsed_;
    SuiteContext context_;
};

TEST_P(SigV4Suite, HeaderSigning) {
    aws::SignedRequest s = aws::SignRequest(parsed_.request, context_.credentials, context_.params);
    EXPECT_EQ(s.canonical_request, Expected("header-canonical-request.txt"));
    EXPECT_EQ(s.string_to_sign, Expected("header-string-to-sign.txt"));
    EXPECT_EQ(s.signature, Expected("header-signature.txt"));

    // The signed request lists the original headers plus exactly those the signer added.
    std::vector<std::string> expected_added;
    std::istringstream signed_request(Expected("header-signed-request.txt"));
    std::string line;
    // Drops the request line, so that only header lines are compared below.
    std::getline(signed_request, line);  // request line
    while (std::getline(signed_request, line) && !line.empty()) {
        // A line that was not in request.txt must have been added by the signer. Whole raw lines
        // are compared, so continuation lines of the original are recognized too.
        if (std::find(parsed_.header_lines.begin(), parsed_.header_lines.end(), line) == parsed_.header_lines.end()) {
            expected_added.push_back(line);
        }
    }
    std::vector<std::string> added;
    for (const auto& [name, value] : s.added_headers) added.push_back(name + ":" + value);
    // The signer may add headers in another order or letter case than the file does, so both lists
    // are sorted by lower-case text before they are compared pairwise.
    auto by_lower_name = [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); };
    std::sort(expected_added.begin(), expected_added.end(), by_lower_name);
    std::sort(added.begin(), added.end(), by_lower_name);
    // Fatal, because the loop indexes both lists with the same counter.
    ASSERT_EQ(added.size(), expected_added.size()) << ::testing::PrintToString(added);
    for (size_t i = 0; i < added.size(); ++i) {
        size_t a = added[i].find(':'), e = expected_added[i].find(':');
        // Header names are compared without regard to case, but values must match exactly.
        EXPECT_EQ(Lower(added[i].substr(0, a)), Lower(expected_added[i].substr(0, e)));
        EXPECT_EQ(added[i].substr(a + 1), expected_added[i].substr(e + 1));
    }
}

// Same stages as for header signing, but the signature travels in the query string, and the expiry
// is part of what is signed.
TEST_P(SigV4Suite, QuerySigning) {
    aws::PresignedRequest p =
        aws::PresignRequest(parsed_.request, context_.credentials, context_.params, context_.expires);
    EXPECT_EQ(p.canonical_request, Expected("query-canonical-request.txt"));
    EXPECT_EQ(p.string_to_sign, Expected("query-string-to-sign.txt"));
    EXPECT_EQ(p.signature, Expected("query-signature.txt"));

    std::string first_line = Expected("query-signed-request.txt");
    first_line = first_line.substr(0, first_line.find('\n'));
    size_t q = first_line.find('?');
    size_t proto = first_line.rfind(" HTTP/");
    ASSERT_NE(q, std::string::npos);
    // The text between "?" and " HTTP/" is the full signed query, so both the order and the
    // encoding of the parameters are checked.
    EXPECT_EQ(p.query, first_line.substr(q + 1, proto - q - 1));
}

// gtest accepts only letters, digits and underscores in test names, while the case folders use
// hyphens.
std::string CaseTestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, SigV4Suite, ::testing::ValuesIn(CaseNames()), CaseTestName);

aws::Credentials Keys(const char* id, const char* secret) {
    aws::Credentials c;
    c.access_key_id = id;
    c.secret_access_key = secret;
    return c;
}

aws::SigningParams Params(std::chrono::system_clock::time_point time) {
    aws::SigningParams p;
    p.region = "us-east-1";
    p.service = "service";
    p.time = time;
    return p;
}

// SigV4 requires the host to be signed, so a request without that header has to be refused rather
// than signed without it.
TEST(SigV4, RefusesARequestWithoutHost) {
    aws::SigningRequest request;
    request.method = "GET";
    aws::SigningParams params = Params(std::chrono::system_clock::now());
    EXPECT_THROW(aws::SignRequest(request, Keys("AKID", "secret"), params), aws::Error);
}

// By default the path is encoded once more for signing: the "%" of "%20" becomes "%25", which
// gives /a%2520b/c. With both path options off it must appear unchanged as /a%20b/c.
TEST(SigV4, AlreadyEncodedPathIsEncodedAgainUnlessTheServiceSaysNot) {
    aws::SigningRequest request;
    request.method = "GET";
    request.path = "/a%20b/c";
    request.headers = {{"Host", "example.amazonaws.com"}};
    aws::SigningParams params = Params(std::chrono::system_clock::from_time_t(1440938160));
    EXPECT_NE(aws::SignRequest(request, Keys("AKID", "secret"), params).canonical_request.find("\n/a%2520b/c\n"),
              std::string::npos);
    params.normalize_path = false;
    params.encode_path = false;  // S3 signs the wire path as it is
    EXPECT_NE(aws::SignRequest(request, Keys("AKID", "secret"), params).canonical_request.find("\n/a%20b/c\n"),
              std::string::npos);
}

// The time in the parameters decides the date: 1440938160 is 2015-08-30T12:36:00Z. The caller's
// own X-Amz-Date must be gone from the canonical request, since two dates would make the signature
// ambiguous.
TEST(SigV4, SignedDateReplacesACallerDate) {
    aws::SigningRequest request;
    request.method = "GET";
    request.headers = {{"Host", "h"}, {"X-Amz-Date", "19990101T000000Z"}};
    aws::SigningParams params = Params(std::chrono::system_clock::from_time_t(1440938160));
    aws::SignedRequest s = aws::SignRequest(request, Keys("AKID", "secret"), params);
    EXPECT_NE(s.canonical_request.find("x-amz-date:20150830T123600Z\n"), std::string::npos);
    EXPECT_EQ(s.canonical_request.find("19990101"), std::string::npos);
}

}  // namespace
