#pragma once
// Which JSON members hold secrets, and their masking before a text is stored where others can read it (the audit
// trail). The one list of secret key words lives in secret_fields.cpp.
#include <nlohmann/json_fwd.hpp>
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

// Every member at any depth of `doc` whose key is a secret key gets kSecretMask as its value.
void MaskSecretValues(nlohmann::ordered_json& doc);

// The reverse for a document that comes back after MaskSecretValues: every secret member of `incoming` that
// still holds kSecretMask takes the value of the same member of `stored` (objects by key, lists by position), or is
// removed when `stored` has none, so a mask is never taken for a value.
void KeepMaskedSecrets(nlohmann::json& incoming, const nlohmann::json& stored);

}  // namespace utils
