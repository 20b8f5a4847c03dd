#include "platform/crypto/hmac.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/crypto/digest.h"

// RFC 4231 test cases 1 and 2 for HMAC-SHA-256, -384 and -512; RFC 2202 for HMAC-SHA-1.

namespace {

std::string HexMac(crypto::HmacDigest digest, std::string_view key, std::string_view data) {
    unsigned char out[crypto::kMaxHmacSize];
    const std::size_t len = crypto::Hmac(digest, key, data, out);
    return crypto::Hex(std::string_view(reinterpret_cast<const char*>(out), len));
}

struct Vector {
    crypto::HmacDigest digest;
    std::string key;
    std::string data;
    std::string mac;
};

const Vector kVectors[] = {
    {crypto::HmacDigest::kSha256, std::string(20, '\x0b'), "Hi There",
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {crypto::HmacDigest::kSha256, "Jefe", "what do ya want for nothing?",
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    {crypto::HmacDigest::kSha384, std::string(20, '\x0b'), "Hi There",
     "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
    {crypto::HmacDigest::kSha384, "Jefe", "what do ya want for nothing?",
     "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
    {crypto::HmacDigest::kSha512, std::string(20, '\x0b'), "Hi There",
     "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f17"
     "02e696c203a126854"},
    {crypto::HmacDigest::kSha512, "Jefe", "what do ya want for nothing?",
     "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4"
     "b636e070a38bce737"},
    {crypto::HmacDigest::kSha1, "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
};

TEST(Hmac, PublishedVectors) {
    for (const auto& v : kVectors) EXPECT_EQ(HexMac(v.digest, v.key, v.data), v.mac) << v.key << " " << v.data;
}

// The per-thread keyed contexts: a key change re-keys, a return to an earlier key computes under that key again, and
// each digest keeps its own key.
TEST(Hmac, EachCallUsesItsOwnKeyWhateverCameBefore) {
    for (int round = 0; round < 3; ++round) {
        for (const auto& v : kVectors) EXPECT_EQ(HexMac(v.digest, v.key, v.data), v.mac) << round;
        for (auto it = std::rbegin(kVectors); it != std::rend(kVectors); ++it)
            EXPECT_EQ(HexMac(it->digest, it->key, it->data), it->mac) << round;
    }
    // The same on a thread of its own, which starts with no keyed context.
    std::thread other([] {
        for (auto it = std::rbegin(kVectors); it != std::rend(kVectors); ++it)
            EXPECT_EQ(HexMac(it->digest, it->key, it->data), it->mac);
    });
    other.join();
}

TEST(Hmac, AnEmptyKeyIsAKeyLikeAnyOther) {
    // HMAC-SHA256 of an empty message under an empty key.
    EXPECT_EQ(HexMac(crypto::HmacDigest::kSha256, "", ""),
              "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
    EXPECT_EQ(HexMac(crypto::HmacDigest::kSha256, "Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

}  // namespace
