/*
 * Checks the digest, HMAC and padded Base64 helpers against fixed expected strings, and the file
 * digest against the in-memory one. HMAC results pass through Hex before comparison, while the Md5
 * and Sha1 helpers used here give hex text directly. The file test relies on Md5Hex, which the
 * vector test pins down.
 */
#include "platform/crypto/digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

// Published test vectors: RFC 1321 (MD5), FIPS 180 (SHA-1), RFC 2202 (HMAC-SHA1), RFC 4231 (HMAC-SHA256),
// RFC 4648 (Base64).

namespace {

TEST(Digest, PublishedVectors) {
    EXPECT_EQ(crypto::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(crypto::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // 80 digits exceed MD5's 64-byte block, so state must carry from one block to the next.
    EXPECT_EQ(crypto::Md5Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "57edf4a22be3c955ac49da2e2107b67a");
    EXPECT_EQ(crypto::Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(crypto::Hex(crypto::HmacSha1(std::string(20, '\x0b'), "Hi There")),
              "b617318655057264e28bc0b6fb378c8ef146be00");
    EXPECT_EQ(crypto::Hex(crypto::HmacSha1("Jefe", "what do ya want for nothing?")),
              "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    // A key longer than the block is hashed first.
    EXPECT_EQ(crypto::Hex(
                  crypto::HmacSha1(std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
              "aa4ae5e15272d00e95705637ce8a3b55ed402112");
    EXPECT_EQ(crypto::Hex(crypto::HmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Digest, Base64Alphabets) {
    const std::pair<std::string, std::string> rfc[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
    for (const auto& [in, out] : rfc) EXPECT_EQ(crypto::Base64(in), out) << in;
    // Bytes whose encoding uses the two alphabet-specific characters.
    EXPECT_EQ(crypto::Base64("\xfb\xff\xbf"), "+/+/");
    EXPECT_EQ(crypto::Base64UrlSafe("\xfb\xff\xbf"), "-_-_");
    // The URL-safe form here keeps its padding: two bytes give three characters and one '='.
    EXPECT_EQ(crypto::Base64UrlSafe("\xfb\xff"), "-_8=");
}

TEST(Digest, FileDigestMatchesTheWholeContent) {
    const std::string path = ::testing::TempDir() + "/digest_file.bin";
    std::string content(300 * 1024 + 3, '\0');  // past one read buffer, NUL bytes included
    // 7 is odd, so i * 7 modulo 256 runs through all 256 byte values before it repeats.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path, std::ios::binary) << content;
    EXPECT_EQ(crypto::Md5HexOfFile(path), crypto::Md5Hex(content));
    std::remove(path.c_str());
    // With the file gone, the result is nullopt and not the digest of empty input.
    EXPECT_EQ(crypto::Md5HexOfFile(path), std::nullopt);
}

}  // namespace
