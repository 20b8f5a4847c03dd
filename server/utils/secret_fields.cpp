#include "utils/secret_fields.h"

#include <array>

#include <nlohmann/json.hpp>

#include "platform/json/writer.h"

namespace utils {

namespace {

// Key words, folded (lower case, no "-" or "_"). A key holding one of them is a secret.
constexpr std::array<std::string_view, 6> kSecretWords = {"password", "passwd",     "secret",
                                                          "signingkey", "servicekey", "accesskey"};
// Keys that are secrets only when they are exactly this (a connection string carries its password).
constexpr std::array<std::string_view, 1> kSecretKeys = {"pgdsn"};

std::string Fold(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        if (ch == '-' || ch == '_') continue;
        out.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
    }
    return out;
}

bool HoldsSecretWord(std::string_view folded) {
    for (auto w : kSecretWords)
        if (folded.find(w) != std::string_view::npos) return true;
    return false;
}

// Whether the text may name a secret key at all: the folded text holds a key word, or an escape sequence could
// spell one. Most texts are skipped without a parse.
bool MayHoldSecret(std::string_view text) {
    if (text.find("\\u") != std::string_view::npos) return true;
    std::string folded = Fold(text);
    if (HoldsSecretWord(folded)) return true;
    for (auto k : kSecretKeys)
        if (folded.find(k) != std::string::npos) return true;
    return false;
}

bool MaskIn(nlohmann::ordered_json& v) {
    bool masked = false;
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (IsSecretKey(it.key())) {
                it.value() = std::string(kSecretMask);
                masked = true;
            } else {
                masked |= MaskIn(it.value());
            }
        }
    } else if (v.is_array()) {
        for (auto& item : v) masked |= MaskIn(item);
    }
    return masked;
}

}  // namespace

bool IsSecretKey(std::string_view key) {
    std::string folded = Fold(key);
    if (HoldsSecretWord(folded)) return true;
    for (auto k : kSecretKeys)
        if (folded == k) return true;
    return false;
}

void MaskSecretValues(nlohmann::ordered_json& doc) { MaskIn(doc); }

void KeepMaskedSecrets(nlohmann::json& incoming, const nlohmann::json& stored) {
    static const nlohmann::json kNone;
    if (incoming.is_object()) {
        for (auto it = incoming.begin(); it != incoming.end();) {
            const nlohmann::json* counterpart =
                stored.is_object() && stored.contains(it.key()) ? &stored.at(it.key()) : nullptr;
            if (IsSecretKey(it.key()) && it.value().is_string() &&
                it.value().get_ref<const std::string&>() == kSecretMask) {
                if (counterpart == nullptr) {
                    it = incoming.erase(it);
                    continue;
                }
                it.value() = *counterpart;
            } else {
                KeepMaskedSecrets(it.value(), counterpart ? *counterpart : kNone);
            }
            ++it;
        }
    } else if (incoming.is_array()) {
        for (std::size_t i = 0; i < incoming.size(); ++i) {
            KeepMaskedSecrets(incoming[i], stored.is_array() && i < stored.size() ? stored[i] : kNone);
        }
    }
}

bool MaskSecrets(std::string& text) {
    if (!MayHoldSecret(text)) return false;
    auto doc = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !(doc.is_object() || doc.is_array())) return false;
    if (!MaskIn(doc)) return false;
    text = jsonw::Dump(doc);
    return true;
}

}  // namespace utils
