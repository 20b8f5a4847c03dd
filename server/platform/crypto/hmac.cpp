/*
 * Computes HMACs with OpenSSL contexts that each thread keeps for itself, so no lock is needed.
 * Hmac passes the call to the thread's MacContexts, where Ready restarts or re-keys the digest's
 * slot before Compute feeds in the data.
 */
#include "platform/crypto/hmac.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <string>

namespace crypto {
namespace {

constexpr std::size_t kDigests = 4;
// Indexed by the HmacDigest value, so the order must match the enum.
constexpr const char* kDigestNames[kDigests] = {"SHA1", "SHA256", "SHA384", "SHA512"};
static_assert(EVP_MAX_MD_SIZE == kMaxHmacSize);

class MacContexts {
public:
    ~MacContexts() {
        for (auto& s : slots_) {
            EVP_MAC_CTX_free(s.ctx);
            OPENSSL_cleanse(s.key.data(), s.key.size());
        }
        EVP_MAC_free(mac_);
    }

    std::size_t Compute(HmacDigest digest, std::string_view key, std::string_view data, unsigned char* out) {
        const auto index = static_cast<std::size_t>(digest);
        Slot& s = slots_[index];
        if (!Ready(s, index, key)) return 0;
        std::size_t len = 0;
        if (EVP_MAC_update(s.ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1 ||
            EVP_MAC_final(s.ctx, out, &len, kMaxHmacSize) != 1) {
            // Forces a full key set-up on the next call instead of restarting a context that
            // failed.
            s.keyed = false;
            return 0;
        }
        return len;
    }

private:
    struct Slot {
        EVP_MAC_CTX* ctx = nullptr;
        std::string key;
        // True only after an init with `key` succeeded; the stored key alone does not prove that
        // ctx holds it.
        bool keyed = false;
    };

    bool Ready(Slot& s, std::size_t index, std::string_view key) {
        if (s.keyed && s.key == key) return EVP_MAC_init(s.ctx, nullptr, 0, nullptr) == 1;  // restart, same key
        // Created on first use; a failure leaves the pointer null, so the next call tries again.
        if (!mac_ && !(mac_ = EVP_MAC_fetch(nullptr, "HMAC", nullptr))) return false;
        if (!s.ctx && !(s.ctx = EVP_MAC_CTX_new(mac_))) return false;
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(kDigestNames[index]), 0),
            OSSL_PARAM_construct_end()};
        // Wiped before the assign, which could otherwise free the old buffer or leave the tail of
        // a longer key behind.
        OPENSSL_cleanse(s.key.data(), s.key.size());
        s.key.assign(key);
        s.keyed = EVP_MAC_init(s.ctx, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params) == 1;
        return s.keyed;
    }

    EVP_MAC* mac_ = nullptr;
    std::array<Slot, kDigests> slots_{};
};

}  // namespace

std::size_t Hmac(HmacDigest digest, std::string_view key, std::string_view data, unsigned char* out) {
    thread_local MacContexts contexts;
    return contexts.Compute(digest, key, data, out);
}

}  // namespace crypto
