#pragma once
// RFC 4648 Base64 in its three uses here: padded with the standard alphabet (mail, object-store signatures), padded
// with the URL-safe alphabet ('-' and '_' for '+' and '/'), and URL-safe without padding (the parts of a token).
// Pure functions; safe from any thread.
#include <string>
#include <string_view>

namespace crypto {

std::string Base64(std::string_view bytes);
std::string Base64UrlSafe(std::string_view bytes);  // padded

// URL-safe without padding, appended to `out`.
void AppendBase64Url(std::string& out, std::string_view bytes);
std::string Base64Url(std::string_view bytes);
// The strict inverse of Base64Url into `out`: false for any character outside the alphabet (padding included), a
// length of 1 modulo 4, or non-zero unused bits in the last character, so every text has one decoding at most.
bool Base64UrlDecode(std::string_view text, std::string& out);

}  // namespace crypto
