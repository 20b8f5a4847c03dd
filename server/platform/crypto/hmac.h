#pragma once
// HMAC over the SHA family. Each thread keeps one keyed context per digest and restarts it while the key stays the
// same, so signing or verifying many messages under one key (the console tokens) costs one HMAC each and no key
// set-up; a different key re-keys that thread's context. The last key of each digest stays in the thread's memory
// until the next re-key or the thread's end, when it is wiped.
#include <cstddef>
#include <string_view>

namespace crypto {

enum class HmacDigest { kSha1, kSha256, kSha384, kSha512 };

inline constexpr std::size_t kMaxHmacSize = 64;  // bytes of the largest MAC (SHA-512)

// The MAC of `data` under `key` into `out` (kMaxHmacSize bytes); its length, or 0 when OpenSSL fails.
std::size_t Hmac(HmacDigest digest, std::string_view key, std::string_view data, unsigned char* out);

}  // namespace crypto
