#pragma once
// Which JSON members hold secrets, and their masking before a text is stored where others can read it (the audit
// trail). The one list of secret key words lives in secret_fields.cpp.
#include <string>
#include <string_view>

namespace utils {

// The text that replaces a secret value.
inline constexpr std::string_view kSecretMask = "******";

// True when `key`, read without letter case, "-" and "_", contains password, passwd, secret, signingkey,
// servicekey or accesskey, or is pgdsn.
bool IsSecretKey(std::string_view key);

// When `text` is JSON (an object or an array), every member at any depth whose key is a secret key gets
// kSecretMask as its value (whatever the value was: text, number, object). Returns true and rewrites `text`
// compactly when something was masked; leaves `text` byte for byte as it was otherwise (not JSON, or no secret).
bool MaskSecrets(std::string& text);

}  // namespace utils
