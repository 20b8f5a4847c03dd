/*
 * Converts bytes to Base64 text and back. The encoders all end in Append and differ only in
 * alphabet and padding, while decoding accepts just the unpadded URL-safe form through a table
 * built at compile time. Both directions compute the exact output size first, resize once and
 * write through a raw pointer, so the size formulas and the write loops must change together.
 */
#include "platform/crypto/base64.h"

#include <array>
#include <cstdint>

namespace crypto {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Maps a byte to its 6-bit value, or to -1 outside the alphabet. The element type must stay signed
// for the decoder's sign tests to work.
constexpr std::array<std::int8_t, 256> MakeUrlDecodeTable() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kUrlSafe[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto kUrlDecode = MakeUrlDecodeTable();

// Appends the encoding of `bytes`; a last group of one or two bytes is followed by '=' up to four characters when
// `pad`.
void Append(std::string& out, std::string_view bytes, const char* alphabet, bool pad) {
    // Taken before the resize below, which may move the buffer, so `bytes` must not point into
    // `out`.
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const std::size_t rest = n % 3;
    const std::size_t start = out.size();
    // Four bytes make one full group and a rest of 1: 8 characters with padding, 4 + 2 = 6
    // without.
    out.resize(start + n / 3 * 4 + (rest == 0 ? 0 : pad ? 4 : rest + 1));
    char* o = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        *o++ = alphabet[(v >> 18) & 63];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = alphabet[(v >> 6) & 63];
        *o++ = alphabet[v & 63];
    }
    if (rest == 0) return;
    // Missing bytes count as zero, which leaves the unused bits zero as Base64UrlDecode demands.
    // "Hi" (0x48 0x69) gives the values 18, 6 and 36, hence "SGk", or "SGk=" when padded.
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (rest == 2 ? std::uint32_t{in[i + 1]} << 8 : 0);
    *o++ = alphabet[(v >> 18) & 63];
    *o++ = alphabet[(v >> 12) & 63];
    if (rest == 2) *o++ = alphabet[(v >> 6) & 63];
    if (pad) {
        *o++ = '=';
        if (rest == 1) *o++ = '=';
    }
}

std::string Encode(std::string_view bytes, const char* alphabet, bool pad) {
    std::string out;
    Append(out, bytes, alphabet, pad);
    return out;
}

}  // namespace

std::string Base64(std::string_view bytes) { return Encode(bytes, kStandard, true); }
std::string Base64UrlSafe(std::string_view bytes) { return Encode(bytes, kUrlSafe, true); }
void AppendBase64Url(std::string& out, std::string_view bytes) { Append(out, bytes, kUrlSafe, false); }
std::string Base64Url(std::string_view bytes) { return Encode(bytes, kUrlSafe, false); }

// `out` is cleared before `text` is read, so the two must not share storage. After a false return
// `out` may hold partly decoded data; use it only on true.
bool Base64UrlDecode(std::string_view text, std::string& out) {
    out.clear();
    const std::size_t n = text.size();
    // A single leftover character carries 6 bits, too few for a byte.
    if (n % 4 == 1) return false;
    out.resize(n / 4 * 3 + (n % 4 == 0 ? 0 : n % 4 - 1));
    char* o = out.data();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const int a = kUrlDecode[in[i]], b = kUrlDecode[in[i + 1]], c = kUrlDecode[in[i + 2]],
                  d = kUrlDecode[in[i + 3]];
        // A -1 from the table keeps the sign bit through the OR, so one test covers all four
        // characters.
        if ((a | b | c | d) < 0) return false;
        const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | d;
        *o++ = static_cast<char>(v >> 16);
        *o++ = static_cast<char>(v >> 8);
        *o++ = static_cast<char>(v);
    }
    const std::size_t rest = n - i;
    if (rest == 2) {
        const int a = kUrlDecode[in[i]], b = kUrlDecode[in[i + 1]];
        if ((a | b) < 0 || (b & 0x0F) != 0) return false;  // the last character's unused bits must be zero
        *o++ = static_cast<char>((a << 2) | (b >> 4));
    } else if (rest == 3) {
        const int a = kUrlDecode[in[i]], b = kUrlDecode[in[i + 1]], c = kUrlDecode[in[i + 2]];
        // Two of the 18 bits are unused: "SGk" ends in 36 and passes, "SGl" ends in 37 and is
        // refused.
        if ((a | b | c) < 0 || (c & 0x03) != 0) return false;
        *o++ = static_cast<char>((a << 2) | (b >> 4));
        *o++ = static_cast<char>(((b & 0x0F) << 4) | (c >> 2));
    }
    return true;
}

}  // namespace crypto
