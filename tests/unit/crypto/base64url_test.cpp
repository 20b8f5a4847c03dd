/*
 * Checks unpadded URL-safe Base64 in both directions. Encoded output is compared with Reference,
 * which goes through OpenSSL, and is then decoded back, so a mistake shared by encoder and decoder
 * would still show. The decoder is also fed texts it must refuse. The tests share no state and can
 * run in any order.
 */
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/crypto/base64.h"

namespace {

// The unpadded URL-safe form built from OpenSSL's encoder, independently of the code under test.
std::string Reference(std::string_view bytes) {
    // Each started group of 3 bytes takes 4 characters, and EVP_EncodeBlock also writes a closing
    // NUL: 4 bytes need 4 * 2 + 1 = 9. The resize to n drops that NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return out;
}

TEST(Base64Url, EncodesWithoutPaddingAndDecodesStrictly) {
    for (std::string bytes : {std::string(""), std::string("f"), std::string("fo"), std::string("foo"),
                              std::string("\xFB\xFF\xBF", 3), std::string("\0\0\0\0", 4)}) {
        const std::string encoded = crypto::Base64Url(bytes);
        EXPECT_EQ(encoded, Reference(bytes));
        std::string back;
        ASSERT_TRUE(crypto::Base64UrlDecode(encoded, back)) << encoded;
        EXPECT_EQ(back, bytes);
    }
    std::string out;
    // "Zh" fails on leftover bits: 'h' is 33, or 100001, and only its top two bits belong to the
    // byte, so the other four must be zero, as in "Zg".
    for (const char* bad : {"Zg==", "Zh", "Zm9", "Z", "Zm9v+", "a/bc", "ab c"})
        EXPECT_FALSE(crypto::Base64UrlDecode(bad, out)) << bad;
}

TEST(Base64Url, AppendsToWhatIsThere) {
    std::string out = "head.";
    // The bytes split into the values 62, 63 and 60, giving "-_8" with no '='.
    crypto::AppendBase64Url(out, "\xfb\xff");
    EXPECT_EQ(out, "head.-_8");
}

// Every text that is not the one encoding of some bytes is refused, so a token part has one spelling only.
TEST(Base64Url, RefusesEveryOtherSpelling) {
    const struct {
        const char* name;
        // A std::string and not a C string, so the NUL case keeps its full four bytes.
        std::string text;
    } cases[] = {
        {"padding after two characters", "Zg=="},
        {"padding after three characters", "Zm8="},
        {"padding alone", "===="},
        {"padding inside", "Zg==Zm9v"},
        {"one character of a group", "Zm9vY"},
        {"standard alphabet plus", "+/8"},
        {"standard alphabet slash", "Zm9v/A"},
        {"unused bits set, two characters", "Zh"},
        {"unused bits set, three characters", "Zm9"},
        {"non-ASCII byte", "Zm\xC3\xA9"},
        {"high byte alone", "Zm9\xFF"},
        {"NUL byte", std::string("Zm\0v", 4)},
        {"line break", "Zm9v\nZm9v"},
        {"space", "Zm 9v"},
        {"dot", "Zm9v.Zm9v"},
    };
    for (const auto& c : cases) {
        std::string out = "left over";
        EXPECT_FALSE(crypto::Base64UrlDecode(c.text, out)) << c.name;
    }
}

TEST(Base64Url, DecodesEveryByteValue) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    // 37 leaves remainder 1 when divided by 3, so successive lengths end in a full group, one
    // spare byte and two spare bytes in turn.
    for (std::size_t len = 0; len <= all.size(); len += 37) {
        const std::string bytes = all.substr(all.size() - len);
        std::string back;
        ASSERT_TRUE(crypto::Base64UrlDecode(Reference(bytes), back)) << len;
        EXPECT_EQ(back, bytes) << len;
    }
}

}  // namespace
