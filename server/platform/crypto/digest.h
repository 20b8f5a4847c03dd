#pragma once
// Digests, HMACs and hex as the object stores' request signatures and the upload checks use them. Pure functions
// of their inputs; safe from any thread. Base64, which the same signers use, is declared in base64.h.
#include <optional>
#include <string>
#include <string_view>

#include "platform/crypto/base64.h"

namespace crypto {

std::string Md5(std::string_view data);     // raw 16 bytes
std::string Md5Hex(std::string_view data);  // lower-case hex
// Lower-case hex MD5 of a whole file, read in pieces; nullopt when it cannot be read.
std::optional<std::string> Md5HexOfFile(const std::string& path);
std::string Sha1(std::string_view data);  // raw 20 bytes
std::string Sha1Hex(std::string_view data);
std::string Sha256(std::string_view data);                            // raw 32 bytes
std::string HmacSha1(std::string_view key, std::string_view data);    // raw 20 bytes
std::string HmacSha256(std::string_view key, std::string_view data);  // raw 32 bytes
std::string Hex(std::string_view bytes);                              // lower-case

}  // namespace crypto
