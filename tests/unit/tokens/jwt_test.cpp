/*
 * Checks the token code in three stages: parsing, signing, and building claims from the
 * configuration. For parsing, Payload writes the JSON, Sign from the test helpers signs it
 * independently of the code under test, and ParseTokenAt judges the result at the fixed time kNow.
 * For signing, the token is taken apart and compared with expected JSON and an independently
 * computed signature. CreateClaims reads the real clock, so its tests check ranges or derive the
 * moment of issue from the claims.
 */
#include "utils/jwt.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/crypto/base64.h"
#include "platform/sync/single_flight.h"
#include "signer.h"

namespace {

using tokentest::B64Url;
using tokentest::kHs256;
using tokentest::Sign;
using utils::TokenError;

// Passed to ParseTokenAt as the current time, so cases one second apart give the same result on
// any day.
constexpr std::int64_t kNow = 1700000000;
const std::string kKey = "unit-test-signing-key";

// Claims with the given time members (0 leaves one out) and `extra` members appended.
std::string Payload(std::int64_t exp, std::int64_t nbf, const std::string& extra = "") {
    // Left without its closing brace so that optional members can follow.
    std::string p = R"({"UUID":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","ID":7,"Username":"admin","NickName":"Ad",)"
                    R"("AuthorityId":888,"BufferTime":86400)";
    // Each later member brings its own leading comma, so leaving one out never yields broken JSON.
    // Text passed as `extra` must start with a comma for the same reason.
    if (exp) p += ",\"exp\":" + std::to_string(exp);
    p += ",\"iss\":\"dbaas\"";
    if (nbf) p += ",\"nbf\":" + std::to_string(nbf);
    return p + extra + "}";
}
// Valid from 1699999000 until 1700003600, so at kNow the times are in order and a failure must
// come from something else in the token.
const std::string kGood = Payload(kNow + 3600, kNow - 1000);

// The first two parts of a token and its signature part.
std::string Head(const std::string& token) { return token.substr(0, token.rfind('.')); }
// Splits at the last dot, as Head does, so Head, a dot and this part give the token back.
std::string SignaturePart(const std::string& token) { return token.substr(token.rfind('.') + 1); }

// The last character of a base64url text replaced by one that decodes to the same bytes (other unused bits set).
std::string NonCanonical(std::string b64) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const std::size_t v = alphabet.find(b64.back());
    // With length 2 mod 4 the last character carries 2 bits of data and 4 unused ones (0x0F); with
    // 3 mod 4 it carries 4 and 2 (0x03). A 32-byte signature has 43 characters, so its two lowest
    // bits are set: a final "A", value 0, would become "D", value 3. A length divisible by 4 has
    // no unused bits and must not be passed.
    b64.back() = alphabet[v | (b64.size() % 4 == 2 ? 0x0F : 0x03)];
    return b64;
}

// Tokens with several faults pin the order of the checks. An unknown algorithm on an expired token
// gives kInvalid, so the algorithm comes before the times. An expired token with a bad signature
// gives kExpired, so the times come before the signature, and expiry is reported ahead of "not
// valid yet". An unreadable payload is malformed even when the signature doesn't fit either.
TEST(ParseToken, EachTokenGivesItsErrorInTheDecidedOrder) {
    const std::string valid = Sign(kHs256, kGood, kKey);
    // Reused below over other headers and payloads, where it must no longer fit, and cut or
    // altered to damage the signature part alone.
    const std::string sig = SignaturePart(valid);
    // The time limits are exact to the second: a token whose exp equals kNow has expired, while an
    // nbf or iat equal to kNow is accepted. An iat in the future gives kInvalid, not kNotValidYet.
    const struct {
        const char* name;
        // Tokens made by Sign with kKey have a correct HMAC over whatever they contain, so a
        // refusal comes from the content. Those joined from B64Url parts carry a signature that
        // doesn't belong to them.
        std::string token;
        // For the nesting cases the outer object counts as a level: 9999 arrays inside it make
        // 10000 and pass, 10000 arrays make 10001 and are malformed.
        TokenError want;
    } cases[] = {
        {"valid", valid, TokenError::kNone},
        {"HS384 with our key", Sign(R"({"alg":"HS384","typ":"JWT"})", kGood, kKey, EVP_sha384()), TokenError::kNone},
        {"HS512 with our key", Sign(R"({"alg":"HS512","typ":"JWT"})", kGood, kKey, EVP_sha512()), TokenError::kNone},
        {"no typ, spaces in header", Sign(R"( { "alg" : "HS256" } )", kGood, kKey), TokenError::kNone},
        {"no time claims at all", Sign(kHs256, Payload(0, 0), kKey), TokenError::kNone},
        // Time claims.
        {"expired a second ago", Sign(kHs256, Payload(kNow - 1, kNow - 1000), kKey), TokenError::kExpired},
        {"expires this second", Sign(kHs256, Payload(kNow, kNow - 1000), kKey), TokenError::kExpired},
        {"expires next second", Sign(kHs256, Payload(kNow + 1, kNow - 1000), kKey), TokenError::kNone},
        {"not valid for a second yet", Sign(kHs256, Payload(kNow + 10, kNow + 1), kKey), TokenError::kNotValidYet},
        {"valid from this second", Sign(kHs256, Payload(kNow + 10, kNow), kKey), TokenError::kNone},
        {"issued in the future", Sign(kHs256, Payload(kNow + 10, 0, ",\"iat\":" + std::to_string(kNow + 1)), kKey),
         TokenError::kInvalid},
        {"issued this second", Sign(kHs256, Payload(kNow + 10, 0, ",\"iat\":" + std::to_string(kNow)), kKey),
         TokenError::kNone},
        {"expired and not yet valid", Sign(kHs256, Payload(kNow - 1, kNow + 1), kKey), TokenError::kExpired},
        {"expired and badly signed", Sign(kHs256, Payload(kNow - 1, 0), "other key"), TokenError::kExpired},
        {"not yet valid and badly signed", Sign(kHs256, Payload(kNow + 9, kNow + 1), "other key"),
         TokenError::kNotValidYet},
        // Keys and algorithms.
        {"wrong key", Sign(kHs256, kGood, "another-key"), TokenError::kInvalid},
        {"key with a byte more", Sign(kHs256, kGood, kKey + "x"), TokenError::kInvalid},
        {"HS512 header over an HS256 signature", B64Url(R"({"alg":"HS512"})") + "." + B64Url(kGood) + "." + sig,
         TokenError::kInvalid},
        {"none, no signature", B64Url(R"({"alg":"none","typ":"JWT"})") + "." + B64Url(kGood) + ".",
         TokenError::kInvalid},
        {"none signed with our key anyway", Sign(R"({"alg":"none"})", kGood, kKey), TokenError::kInvalid},
        {"RS256 header", B64Url(R"({"alg":"RS256","typ":"JWT"})") + "." + B64Url(kGood) + "." + B64Url("sig"),
         TokenError::kInvalid},
        {"RS256 header signed with our key as HMAC", Sign(R"({"alg":"RS256"})", kGood, kKey), TokenError::kInvalid},
        {"unknown algorithm, expired", Sign(R"({"alg":"XS256"})", Payload(kNow - 5, 0), kKey), TokenError::kInvalid},
        {"algorithm in lower case", Sign(R"({"alg":"hs256"})", kGood, kKey), TokenError::kInvalid},
        {"no algorithm", Sign(R"({"typ":"JWT"})", kGood, kKey), TokenError::kInvalid},
        {"algorithm not a text", Sign(R"({"alg":256})", kGood, kKey), TokenError::kInvalid},
        {"algorithm replaced by a later null", Sign(R"({"alg":"HS256","alg":null})", kGood, kKey),
         TokenError::kInvalid},
        // Signature part.
        {"tampered payload", B64Url(kHs256) + "." + B64Url(Payload(kNow + 99999, kNow - 1000)) + "." + sig,
         TokenError::kInvalid},
        {"missing signature", Head(valid) + ".", TokenError::kInvalid},
        {"truncated signature", valid.substr(0, valid.size() - 2), TokenError::kInvalid},
        {"signature padded with =", valid + "=", TokenError::kInvalid},
        {"signature not base64url", Head(valid) + "." + sig.substr(0, 10) + "+" + sig.substr(11), TokenError::kInvalid},
        {"signature with unused bits set", Head(valid) + "." + NonCanonical(sig), TokenError::kInvalid},
        // Malformed.
        {"empty", "", TokenError::kMalformed},
        {"one part", B64Url(kHs256), TokenError::kMalformed},
        {"two parts", Head(valid), TokenError::kMalformed},
        {"extra dot at the end", valid + ".", TokenError::kMalformed},
        {"four parts", valid + "." + sig, TokenError::kMalformed},
        {"only dots", "..", TokenError::kMalformed},
        {"bearer prefix", "Bearer " + valid, TokenError::kMalformed},
        {"header padded with =", B64Url(R"({"alg":"HS256","typ":"JWT"} )") + "=." + B64Url(kGood) + "." + sig,
         TokenError::kMalformed},
        {"header in standard base64", "ab+/" + valid, TokenError::kMalformed},
        {"header not JSON", Sign("alg=HS256", kGood, kKey), TokenError::kMalformed},
        {"header a JSON array", Sign(R"(["HS256"])", kGood, kKey), TokenError::kMalformed},
        {"header null", Sign("null", kGood, kKey), TokenError::kMalformed},
        {"header with trailing text", Sign(std::string(kHs256) + "x", kGood, kKey), TokenError::kMalformed},
        {"payload not base64url", B64Url(kHs256) + ".e30*." + sig, TokenError::kMalformed},
        {"payload of length 1 mod 4", B64Url(kHs256) + ".e30xx." + sig, TokenError::kMalformed},
        {"payload not JSON", Sign(kHs256, "{exp:1}", kKey), TokenError::kMalformed},
        {"payload a JSON array", Sign(kHs256, "[1,2]", kKey), TokenError::kMalformed},
        {"payload null", Sign(kHs256, "null", kKey), TokenError::kMalformed},
        {"payload cut short", Sign(kHs256, kGood.substr(0, kGood.size() - 1), kKey), TokenError::kMalformed},
        {"payload with a second object", Sign(kHs256, kGood + "{}", kKey), TokenError::kMalformed},
        {"trailing comma", Sign(kHs256, R"({"ID":1,})", kKey), TokenError::kMalformed},
        {"ID as text", Sign(kHs256, R"({"ID":"7"})", kKey), TokenError::kMalformed},
        {"ID negative", Sign(kHs256, R"({"ID":-1})", kKey), TokenError::kMalformed},
        {"ID with a fraction", Sign(kHs256, R"({"ID":7.0})", kKey), TokenError::kMalformed},
        {"ID with an exponent", Sign(kHs256, R"({"ID":7e0})", kKey), TokenError::kMalformed},
        {"ID beyond 64 bits", Sign(kHs256, R"({"ID":18446744073709551616})", kKey), TokenError::kMalformed},
        {"AuthorityId as boolean", Sign(kHs256, R"({"AuthorityId":true})", kKey), TokenError::kMalformed},
        {"Username as number", Sign(kHs256, R"({"Username":5})", kKey), TokenError::kMalformed},
        {"UUID as object", Sign(kHs256, R"({"UUID":{}})", kKey), TokenError::kMalformed},
        {"exp as text", Sign(kHs256, R"({"exp":"1700003600"})", kKey), TokenError::kMalformed},
        {"exp with a fraction", Sign(kHs256, R"({"exp":1700003600.5})", kKey), TokenError::kMalformed},
        {"nbf beyond 64 bits", Sign(kHs256, R"({"nbf":9223372036854775808})", kKey), TokenError::kMalformed},
        {"iss as array", Sign(kHs256, R"({"iss":["a"]})", kKey), TokenError::kMalformed},
        {"aud as array", Sign(kHs256, R"({"aud":["a"]})", kKey), TokenError::kMalformed},
        {"BufferTime as text", Sign(kHs256, R"({"BufferTime":"1d"})", kKey), TokenError::kMalformed},
        {"number with a leading zero", Sign(kHs256, R"({"x":01})", kKey), TokenError::kMalformed},
        {"unescaped control character", Sign(kHs256, "{\"Username\":\"a\tb\"}", kKey), TokenError::kMalformed},
        {"unknown escape", Sign(kHs256, R"({"Username":"a\qb"})", kKey), TokenError::kMalformed},
        {"short unicode escape", Sign(kHs256, R"({"Username":"\u12"})", kKey), TokenError::kMalformed},
        {"bad literal in unknown member", Sign(kHs256, R"({"x":nul})", kKey), TokenError::kMalformed},
        {"unclosed array in unknown member", Sign(kHs256, R"({"x":[1,2})", kKey), TokenError::kMalformed},
        {"mismatched brackets in unknown member", Sign(kHs256, R"({"x":[1}]})", kKey), TokenError::kMalformed},
        {"nesting at the limit", Sign(kHs256, "{\"x\":" + std::string(9999, '[') + std::string(9999, ']') + "}", kKey),
         TokenError::kNone},
        {"nesting too deep", Sign(kHs256, "{\"x\":" + std::string(10000, '[') + std::string(10000, ']') + "}", kKey),
         TokenError::kMalformed},
    };
    // One object serves the whole table, so a failed parse must leave nothing behind that affects
    // the next one.
    const utils::JWT jwt(kKey);
    for (const auto& c : cases) {
        const utils::ParsedToken p = jwt.ParseTokenAt(c.token, kNow);
        EXPECT_EQ(p.error, c.want) << c.name << ": " << p.ErrorText();
        EXPECT_EQ(p.ok(), c.want == TokenError::kNone) << c.name;
        EXPECT_STREQ(p.ErrorText(), utils::TokenErrorText(c.want)) << c.name;
    }
}

TEST(ParseToken, ErrorTexts) {
    // STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(utils::TokenErrorText(TokenError::kNone), "");
    EXPECT_STREQ(utils::TokenErrorText(TokenError::kMalformed), "That's not even a token");
    EXPECT_STREQ(utils::TokenErrorText(TokenError::kExpired), "Token is expired");
    EXPECT_STREQ(utils::TokenErrorText(TokenError::kNotValidYet), "Token not active yet");
    EXPECT_STREQ(utils::TokenErrorText(TokenError::kInvalid), "Couldn't handle this token:");
}

TEST(ParseToken, AnEmptyKeyVerifiesNothing) {
    // The signature is a correct HMAC under the empty key, so the refusal comes from the key being
    // empty and not from a mismatch.
    const std::string token = Sign(kHs256, kGood, "");
    EXPECT_EQ(utils::JWT("").ParseTokenAt(token, kNow).error, TokenError::kInvalid);
    // Signing is refused as well, so a missing key setting shows up when a token is issued and not
    // first when it is checked.
    EXPECT_FALSE(utils::JWT("").CreateToken(utils::CustomClaims{}).ok());
}

TEST(ParseToken, KeyChangesBetweenCallsOnOneThreadAreHonoured) {
    // The keyed HMAC state is reused per thread; a different key must never verify with the previous one's state.
    const std::string a = Sign(kHs256, kGood, "key-a"), b = Sign(kHs256, kGood, "key-b");
    // Inside a round the key goes from key-a to key-b, and the next round goes back, so a stale
    // state would show in both directions. Each key also gets the other's token, which must fail
    // right after its own has passed.
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(utils::JWT("key-a").ParseTokenAt(a, kNow).ok());
        EXPECT_EQ(utils::JWT("key-a").ParseTokenAt(b, kNow).error, TokenError::kInvalid);
        EXPECT_TRUE(utils::JWT("key-b").ParseTokenAt(b, kNow).ok());
        EXPECT_EQ(utils::JWT("key-b").ParseTokenAt(a, kNow).error, TokenError::kInvalid);
    }
}

// Claims read from payloads signed by hand: JSON text rules.
TEST(ParseToken, ReadsClaimsAsStandardJson) {
    const struct {
        const char* name;
        std::string members;  // inside the object, after the time claims
        std::string username;
        // The largest value, 18446744073709551615, can't be held exactly by a double, so the
        // number has to be read as an integer. A later duplicate replaces the value, but a later
        // null does not clear it.
        std::uint64_t id;
    } cases[] = {
        {"plain", R"("Username":"root","ID":1)", "root", 1},
        {"short escapes", R"("Username":"a\"b\\c\/d\b\f\n\r\t","ID":1)", "a\"b\\c/d\b\f\n\r\t", 1},
        {"unicode escapes", R"("Username":"\u00e9\u4E2D\u0041","ID":1)",
         "\xC3\xA9\xE4\xB8\xAD"
         "A",
         1},
        {"surrogate pair", R"("Username":"\ud83d\ude00","ID":1)", "\xF0\x9F\x98\x80", 1},
        {"lone high surrogate", R"("Username":"\ud83dx","ID":1)", "\xEF\xBF\xBDx", 1},
        {"lone low surrogate", R"("Username":"\ude00","ID":1)", "\xEF\xBF\xBD", 1},
        {"two low surrogates are no pair", R"("Username":"\ude00\ude01","ID":1)", "\xEF\xBF\xBD\xEF\xBF\xBD", 1},
        {"high surrogate before a plain escape", R"("Username":"\ud83d\u0041","ID":1)",
         "\xEF\xBF\xBD"
         "A",
         1},
        {"raw UTF-8", "\"Username\":\"\xE4\xB8\xAD\xE6\x96\x87\",\"ID\":1", "\xE4\xB8\xAD\xE6\x96\x87", 1},
        {"invalid UTF-8 byte",
         "\"Username\":\"a\xFF"
         "b\",\"ID\":1",
         "a\xEF\xBF\xBD"
         "b",
         1},
        {"overlong UTF-8", "\"Username\":\"\xC0\xAF\",\"ID\":1", "\xEF\xBF\xBD\xEF\xBF\xBD", 1},
        {"whitespace everywhere", " \"Username\" :\t\"w\" ,\r\n \"ID\" : 9 ", "w", 9},
        {"unknown members of every kind",
         R"("x":{"a":[1,{"b":null},"}"],"c":-0.5e+3},"y":[],"z":{},"t":true,"f":false,"Username":"u","ID":2)", "u", 2},
        {"duplicate members: the last wins", R"("Username":"first","ID":1,"Username":"last","ID":3)", "last", 3},
        {"null leaves the earlier value", R"("Username":"kept","Username":null,"ID":4,"ID":null)", "kept", 4},
        {"largest ID", R"("Username":"m","ID":18446744073709551615)", "m", 18446744073709551615ull},
        {"member names are exact", R"("username":"lower","Username":"u","id":5,"ID":6)", "u", 6},
    };
    const utils::JWT jwt(kKey);
    for (const auto& c : cases) {
        // The expiry goes first and is followed by a comma, so a case must supply at least one
        // member.
        const std::string payload = "{\"exp\":" + std::to_string(kNow + 60) + "," + c.members + "}";
        const utils::ParsedToken p = jwt.ParseTokenAt(Sign(kHs256, payload, kKey), kNow);
        // Stops at the first refused token, since its claims would say nothing about the JSON
        // rules.
        ASSERT_TRUE(p.ok()) << c.name << ": " << p.ErrorText();
        EXPECT_EQ(p.claims.Username, c.username) << c.name;
        EXPECT_EQ(p.claims.ID, c.id) << c.name;
    }
}

TEST(ParseToken, DecodesEveryClaim) {
    // Carries each registered claim, unlike Payload, and puts negative numbers where they are
    // allowed: BufferTime and nbf are signed, while ID refuses -1.
    const std::string payload =
        R"({"UUID":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","ID":7,"Username":"admin","NickName":"管理员",)"
        R"("AuthorityId":888,"BufferTime":-5,"aud":"console","exp":1700003600,"jti":"j-1","iat":1699999000,)"
        R"("iss":"dbaas","nbf":-9223372036854775808,"sub":"s"})";
    const utils::ParsedToken p = utils::JWT(kKey).ParseTokenAt(Sign(kHs256, payload, kKey), kNow);
    ASSERT_TRUE(p.ok()) << p.ErrorText();
    const utils::CustomClaims& c = p.claims;
    EXPECT_EQ(c.UUID, "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    EXPECT_EQ(c.ID, 7u);
    EXPECT_EQ(c.Username, "admin");
    EXPECT_EQ(c.NickName, "管理员");
    EXPECT_EQ(c.AuthorityId, 888u);
    EXPECT_EQ(c.BufferTime, -5);
    EXPECT_EQ(c.Registered.Audience, "console");
    EXPECT_EQ(c.Registered.ExpiresAt, 1700003600);
    EXPECT_EQ(c.Registered.ID, "j-1");
    EXPECT_EQ(c.Registered.IssuedAt, 1699999000);
    EXPECT_EQ(c.Registered.Issuer, "dbaas");
    // The smallest 64-bit value must survive. Reading the digits as a positive signed number and
    // negating afterwards would overflow, because 9223372036854775808 itself doesn't fit; as an
    // nbf without the minus sign it is malformed.
    EXPECT_EQ(c.Registered.NotBefore, INT64_MIN);
    EXPECT_EQ(c.Registered.Subject, "s");
}

// ---- what is signed -------------------------------------------------------------------------------------------------

std::string Decoded(const std::string& part) {
    std::string out;
    // A failed decode is recorded but doesn't end the test; the caller goes on to compare whatever
    // is in `out`.
    EXPECT_TRUE(crypto::Base64UrlDecode(part, out)) << part;
    return out;
}

TEST(CreateToken, WritesHeaderAndClaimsInOrderLeavingOutEmptyRegisteredClaims) {
    utils::CustomClaims all;
    all.UUID = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
    all.ID = 18446744073709551615ull;
    all.Username = "a<b>&\"c\"\\";
    all.NickName = "管\n理";
    all.AuthorityId = 888;
    all.BufferTime = -86400;
    // Filled by position: audience, expiry, id, issued at, issuer, not before, subject. Swapping
    // two members of the same type in the struct would compile and put values under the wrong
    // names.
    all.Registered = {"aud-x", 1700003600, "jti-x", 1699999999, "iss-x", 1699999000, "sub-x"};
    utils::CustomClaims sparse;
    sparse.Username = "u";
    sparse.Registered.ExpiresAt = 1700003600;
    sparse.Registered.Issuer = "i";
    utils::CustomClaims only_time;
    // Zero is what leaves a time claim out, not a negative value, so -1 has to be written.
    only_time.Registered.NotBefore = -1;
    only_time.Registered.IssuedAt = 5;
    const struct {
        const char* name;
        utils::CustomClaims claims;
        // Compared as exact text, so the member order is part of the check. The first six members
        // appear even when empty or zero; the registered ones appear only when set.
        std::string json;
    } cases[] = {
        {"every claim", all,
         R"({"UUID":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","ID":18446744073709551615,)"
         R"("Username":"a\u003cb\u003e\u0026\"c\"\\","NickName":"管\n理","AuthorityId":888,"BufferTime":-86400,)"
         R"("aud":"aud-x","exp":1700003600,"jti":"jti-x","iat":1699999999,"iss":"iss-x","nbf":1699999000,)"
         R"("sub":"sub-x"})"},
        {"issued token shape", sparse,
         R"({"UUID":"","ID":0,"Username":"u","NickName":"","AuthorityId":0,"BufferTime":0,"exp":1700003600,)"
         R"("iss":"i"})"},
        {"zero claims", utils::CustomClaims{},
         R"({"UUID":"","ID":0,"Username":"","NickName":"","AuthorityId":0,"BufferTime":0})"},
        {"negative nbf and iat", only_time,
         R"({"UUID":"","ID":0,"Username":"","NickName":"","AuthorityId":0,"BufferTime":0,"iat":5,"nbf":-1})"},
    };
    const utils::JWT jwt(kKey);
    for (const auto& c : cases) {
        EXPECT_EQ(utils::ClaimsJson(c.claims), c.json) << c.name;
        auto token = jwt.CreateToken(c.claims);
        ASSERT_TRUE(token.ok()) << c.name;
        const std::size_t d1 = token->find('.'), d2 = token->rfind('.');
        // Equal positions mean one dot or none, and the cuts below would then be meaningless,
        // hence the ASSERT.
        ASSERT_NE(d1, d2) << c.name;
        EXPECT_EQ(Decoded(token->substr(0, d1)), R"({"alg":"HS256","typ":"JWT"})") << c.name;
        // Takes the text strictly between the dots: the length d2 - d1 - 1 leaves out both.
        EXPECT_EQ(Decoded(token->substr(d1 + 1, d2 - d1 - 1)), c.json) << c.name;
        // The parser refuses a signature or header padded with "=", so the writer must not produce
        // padding.
        EXPECT_EQ(token->find('='), std::string::npos) << c.name;
        // The signature is HMAC-SHA-256 of the first two parts under the key, as an independent HMAC computes it.
        EXPECT_EQ(SignaturePart(*token), B64Url(tokentest::Mac(EVP_sha256(), kKey, token->substr(0, d2)))) << c.name;
    }
}

TEST(CreateToken, RoundTripsEveryClaim) {
    utils::CustomClaims c;
    c.UUID = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
    c.ID = 42;
    // Holds a control character, DEL, the characters escaped for HTML, and U+2028 (E2 80 A8)
    // beside multi-byte text, so escaping and unescaping both get exercised.
    c.Username = "用户\x01\x7f<&>\xE2\x80\xA8";
    c.NickName = "\"quoted\" \\ back";
    c.AuthorityId = 9528;
    c.BufferTime = 86400;
    // The times surround kNow, so the token can be parsed at kNow without a time error.
    c.Registered = {"a", kNow + 100, "j", kNow - 5, "i", kNow - 1000, "s"};
    const utils::JWT jwt(kKey);
    auto token = jwt.CreateToken(c);
    ASSERT_TRUE(token.ok());
    const utils::ParsedToken p = jwt.ParseTokenAt(*token, kNow);
    ASSERT_TRUE(p.ok()) << p.ErrorText();
    // Comparing the JSON covers the full set of claims at once. The two names are also compared
    // directly, so that the check doesn't rest on ClaimsJson alone.
    EXPECT_EQ(utils::ClaimsJson(p.claims), utils::ClaimsJson(c));
    EXPECT_EQ(p.claims.Username, c.Username);
    EXPECT_EQ(p.claims.NickName, c.NickName);
}

TEST(CreateToken, TokenFromAnIndependentSignerParses) {
    const std::string payload = R"({"UUID":"u-1","ID":3,"Username":"ext","NickName":"E","AuthorityId":1,)"
                                R"("BufferTime":60,"exp":)" +
                                std::to_string(kNow + 10) + R"(,"iss":"elsewhere","nbf":)" + std::to_string(kNow - 10) +
                                "}";
    // The issuer differs from the one in the other tokens and the parse still succeeds: it is
    // reported to the caller, not checked.
    const utils::ParsedToken p = utils::JWT(kKey).ParseTokenAt(Sign(kHs256, payload, kKey), kNow);
    ASSERT_TRUE(p.ok()) << p.ErrorText();
    EXPECT_EQ(p.claims.Username, "ext");
    EXPECT_EQ(p.claims.Registered.Issuer, "elsewhere");
    EXPECT_EQ(p.claims.Registered.ExpiresAt, kNow + 10);
}

// ---- claims from the configuration ------------------------------------------------------------------------------

// A jwt configuration section with the test key.
config::JWT Section(std::string buffer, std::string expires, std::string issuer = "") {
    // The parameters come as buffer, expiry, issuer, but the struct wants the expiry before the
    // buffer. All are strings, so a mix-up would compile.
    return config::JWT{kKey, std::move(expires), std::move(buffer), std::move(issuer)};
}

TEST(CreateClaims, FillsTimesBufferAndIssuerFromTheSettings) {
    const struct {
        const char* buffer;
        const char* expires;
        // Both settings are turned into whole seconds: "90m" is 90 * 60 = 5400, "1d12h" is 86400 +
        // 43200 = 129600, and "1.9s" drops to 1. A text that is no duration counts as 0, which
        // puts the expiry at the moment of issue.
        std::int64_t buffer_seconds;
        std::int64_t lifetime_seconds;
    } cases[] = {
        {"1d", "7d", 86400, 604800},
        {"90m", "72h", 5400, 259200},
        {"1.9s", "1d12h", 1, 129600},  // whole seconds, truncated
        {"not a duration", "also not", 0, 0},
    };
    utils::BaseClaims base{"6ba7b810-9dad-11d1-80b4-00c04fd430c8", 5, "alice", "Alice", 777};
    for (const auto& c : cases) {
        // Declared ahead of the JWT that is built with it, so it is destroyed after it.
        concurrency::SingleFlight<std::string> renewals;
        const utils::JWT jwt(Section(c.buffer, c.expires, "issuer-under-test"), renewals);
        // CreateClaims reads the clock itself, so the readings before and after bracket its
        // moment. The checks then allow a range and don't fail when a second passes in between.
        const std::int64_t before = std::time(nullptr);
        const utils::CustomClaims claims = jwt.CreateClaims(base);
        const std::int64_t after = std::time(nullptr);
        EXPECT_EQ(claims.BufferTime, c.buffer_seconds) << c.buffer;
        // Validity starts 1000 seconds before the moment of issue, to allow for clocks that differ
        // between servers.
        EXPECT_GE(claims.Registered.NotBefore, before - 1000) << c.buffer;
        EXPECT_LE(claims.Registered.NotBefore, after - 1000) << c.buffer;
        EXPECT_GE(claims.Registered.ExpiresAt, before + c.lifetime_seconds) << c.expires;
        EXPECT_LE(claims.Registered.ExpiresAt, after + c.lifetime_seconds) << c.expires;
        EXPECT_EQ(claims.Registered.Issuer, "issuer-under-test");
        // Zero and empty values are left out when the token is written, so an issued token has no
        // iat, aud, sub or jti.
        EXPECT_EQ(claims.Registered.IssuedAt, 0);
        EXPECT_EQ(claims.Registered.Audience, "");
        EXPECT_EQ(claims.Registered.Subject, "");
        EXPECT_EQ(claims.Registered.ID, "");
        EXPECT_EQ(claims.UUID, base.UUID);
        EXPECT_EQ(claims.ID, base.ID);
        EXPECT_EQ(claims.Username, base.Username);
        EXPECT_EQ(claims.NickName, base.NickName);
        EXPECT_EQ(claims.AuthorityId, base.AuthorityId);
    }
}

TEST(CreateClaims, ATokenIsAcceptedByAServerWhoseClockIsUpTo1000SecondsBehind) {
    concurrency::SingleFlight<std::string> renewals;
    const utils::JWT jwt(Section("1d", "7d"), renewals);
    const utils::CustomClaims claims = jwt.CreateClaims({});
    auto token = jwt.CreateToken(claims);
    ASSERT_TRUE(token.ok());
    // Worked back from the claim instead of read from the clock, so the two checks below hit the
    // limit exactly: 1000 seconds before issue equals nbf and passes, 1001 seconds is too early.
    const std::int64_t issued = claims.Registered.NotBefore + 1000;
    EXPECT_TRUE(jwt.ParseTokenAt(*token, issued - 1000).ok());
    EXPECT_EQ(jwt.ParseTokenAt(*token, issued - 1001).error, TokenError::kNotValidYet);
    // The variant without a time argument is also tried, here against the real clock.
    EXPECT_TRUE(jwt.ParseToken(*token).ok());
}

TEST(JWT, TheSectionsSigningKeySignsAndVerifies) {
    concurrency::SingleFlight<std::string> renewals;
    // Signed by the helper with the key given as plain text, so success shows that the section's
    // key is used as it stands.
    const std::string token = Sign(kHs256, kGood, "configured-key");
    config::JWT section{"configured-key", "7d", "1d", ""};
    EXPECT_TRUE(utils::JWT(section, renewals).ParseTokenAt(token, kNow).ok());
    // A new JWT is built from the changed section for the next check. The token and the time stay
    // the same, so the key alone makes the difference.
    section.signing_key = "rotated-key";
    EXPECT_EQ(utils::JWT(section, renewals).ParseTokenAt(token, kNow).error, TokenError::kInvalid);
}

}  // namespace
