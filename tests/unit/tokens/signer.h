/*
 * Builds signed tokens from raw header and payload text: each part is base64url-encoded, joined
 * with a dot, and the MAC over that joined text is encoded as the third part. Nothing parses the
 * JSON, so malformed or mismatched headers can be signed too.
 */
#pragma once
// Tokens built by hand with OpenSSL's one-shot HMAC and base64 encoder, independently of the codec under test.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <string_view>

namespace tokentest {

inline std::string B64Url(std::string_view bytes) {
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // writes. One byte needs 5, returns 4, and keeps 2 once "==" is stripped.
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

inline std::string Mac(const EVP_MD* md, std::string_view key, std::string_view data) {
    unsigned char buf[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
         buf, &len);
    return std::string(reinterpret_cast<const char*>(buf), len);
}

// header.payload signed with `md` under `key`.
inline std::string Sign(std::string_view header, std::string_view payload, std::string_view key,
                        const EVP_MD* md = EVP_sha256()) {
    const std::string head = B64Url(header) + "." + B64Url(payload);
    return head + "." + B64Url(Mac(md, key, head));
}

inline constexpr std::string_view kHs256 = R"({"alg":"HS256","typ":"JWT"})";

}  // namespace tokentest
