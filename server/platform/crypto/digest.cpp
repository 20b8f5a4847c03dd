/*
 * Computes digests and HMACs through OpenSSL, as raw bytes or as hex. The in-memory functions are
 * thin wrappers over Digest and MacOf, which throw std::runtime_error on failure, whereas
 * Md5HexOfFile reports every failure it checks for as nullopt. Raw results may contain zero bytes,
 * so use their length and not a terminator.
 */
#include "platform/crypto/digest.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "platform/crypto/hmac.h"

namespace crypto {
namespace {

std::string Digest(const EVP_MD* md, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1) throw std::runtime_error("digest failed");
    return std::string(reinterpret_cast<char*>(out), len);
}

std::string MacOf(HmacDigest digest, std::string_view key, std::string_view data) {
    unsigned char out[kMaxHmacSize];
    const std::size_t len = Hmac(digest, key, data, out);
    // Hmac signals failure by length 0; turning it into an exception keeps an empty string from
    // passing as a MAC.
    if (len == 0) throw std::runtime_error("HMAC failed");
    return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace

std::string Md5(std::string_view data) { return Digest(EVP_md5(), data); }
std::string Md5Hex(std::string_view data) { return Hex(Md5(data)); }
std::string Sha1(std::string_view data) { return Digest(EVP_sha1(), data); }
std::string Sha1Hex(std::string_view data) { return Hex(Sha1(data)); }
std::string Sha256(std::string_view data) { return Digest(EVP_sha256(), data); }
std::string HmacSha1(std::string_view key, std::string_view data) { return MacOf(HmacDigest::kSha1, key, data); }
std::string HmacSha256(std::string_view key, std::string_view data) { return MacOf(HmacDigest::kSha256, key, data); }

// The file and the context are held by unique_ptr, so each early return releases them. An empty
// file is no failure: it gives the MD5 of no bytes.
std::optional<std::string> Md5HexOfFile(const std::string& path) {
    std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return std::nullopt;
    std::array<char, 64 * 1024> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f.get())) > 0) {
        if (EVP_DigestUpdate(ctx.get(), buf.data(), n) != 1) return std::nullopt;
    }
    // fread returns 0 both at the end and on an error; without this check a partly read file would
    // get a digest.
    if (std::ferror(f.get())) return std::nullopt;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), out, &len) != 1) return std::nullopt;
    return Hex(std::string_view(reinterpret_cast<char*>(out), len));
}

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The unsigned type matters: a negative char would index before kDigits. 0xAF gives "af".
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

}  // namespace crypto
