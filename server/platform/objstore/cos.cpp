/*
 * Builds the Authorization value of a Tencent COS request and turns the service's XML error
 * answers into text. The secret key first signs the validity window, and the hex text of that
 * result then signs a digest of the canonical request. Query and headers pass through the same
 * canonicalisation, which yields both the text to hash and the name lists put into the result, so
 * the lists name exactly what was signed. No state is kept between calls.
 */
#include "platform/objstore/cos.h"

#include <algorithm>
#include <cctype>
#include <pugixml.hpp>

#include "platform/crypto/digest.h"
#include "platform/objstore/common.h"
#include "platform/text/text.h"

namespace objstore {
namespace {

// The headers the service includes in a signature; the rest travel unsigned.
bool Signed(const std::string& name) {
    static constexpr std::string_view kNames[] = {
        "cache-control",
        "content-disposition",
        "content-encoding",
        "content-length",
        "content-md5",
        "content-type",
        "expect",
        "expires",
        "host",
        "if-match",
        "if-modified-since",
        "if-none-match",
        "if-unmodified-since",
        "origin",
        "range",
        "transfer-encoding",
        "pic-operations",
    };
    const std::string lower = AsciiLower(name);
    if (lower.find("x-cos-") != std::string::npos || lower.find("x-ci-") != std::string::npos) return true;
    return std::find(std::begin(kNames), std::end(kNames), lower) != std::end(kNames);
}

// Pairs ordered by lower-cased name; "k=v&..." with both sides encoded and names in lower case, and the
// ';'-joined list of the encoded lower-case names (sorted on their own).
struct Canonical {
    std::string text, names;
};
Canonical Canonicalize(std::vector<CosPair> pairs) {
    // The sort is stable, so pairs whose names differ only in case keep the caller's order.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const CosPair& a, const CosPair& b) { return AsciiLower(a.first) < AsciiLower(b.first); });
    Canonical out;
    std::vector<std::string> names;
    for (const auto& [name, value] : pairs) {
        // Lower-casing comes after encoding, so the hex digits of escapes in a name become lower
        // case too, while values keep the encoder's case. The pairs {"Prefix", "a b"} and {"acl",
        // ""} give the text "acl=&prefix=a%20b" and the names "acl;prefix".
        const std::string key = AsciiLower(text::PercentEncode(name));
        if (!out.text.empty()) out.text += '&';
        out.text += key + "=" + text::PercentEncode(value);
        names.push_back(key);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) out.names += (out.names.empty() ? "" : ";") + n;
    return out;
}

}  // namespace

std::string CosHost(std::string_view bucket, std::string_view region) {
    return std::string(bucket) + ".cos." + std::string(region) + ".myqcloud.com";
}

std::string CosObjectPath(std::string_view object) { return "/" + text::PercentEncode(object, true); }

std::string CosAuthorization(std::string_view secret_id, std::string_view secret_key, const CosSigning& signing) {
    std::vector<CosPair> headers;
    for (const CosPair& h : signing.headers)
        if (Signed(h.first)) headers.push_back(h);
    const Canonical query = Canonicalize(signing.query);
    const Canonical head = Canonicalize(std::move(headers));

    const std::string key_time = std::to_string(signing.start) + ";" + std::to_string(signing.end);
    // The next HMAC is keyed with this hex text, not with the raw digest bytes.
    const std::string sign_key = crypto::Hex(crypto::HmacSha1(secret_key, key_time));
    // The path is signed as the caller gave it, unencoded, unlike the form CosObjectPath makes for
    // the wire. An empty query or header text still leaves its line break, so the number of lines
    // stays fixed.
    const std::string format =
        AsciiLower(signing.method) + "\n" + signing.pathname + "\n" + query.text + "\n" + head.text + "\n";
    const std::string to_sign = "sha1\n" + key_time + "\n" + crypto::Sha1Hex(format) + "\n";
    const std::string signature = crypto::Hex(crypto::HmacSha1(sign_key, to_sign));

    return "q-sign-algorithm=sha1&q-ak=" + std::string(secret_id) + "&q-sign-time=" + key_time +
           "&q-key-time=" + key_time + "&q-header-list=" + head.names + "&q-url-param-list=" + query.names +
           "&q-signature=" + signature;
}

CosError ParseCosError(std::string_view xml) {
    pugi::xml_document doc;
    // Both failures return empty fields; CosErrorText takes an empty code as the sign to quote the
    // body instead.
    if (!doc.load_buffer(xml.data(), xml.size())) return {};
    const pugi::xml_node error = doc.child("Error");
    if (!error) return {};
    return {error.child("Code").text().as_string(), error.child("Message").text().as_string()};
}

std::string CosErrorText(long status, std::string_view body) {
    const CosError e = ParseCosError(body);
    // At most 512 bytes of the body are quoted, which bounds the message when an answer is a long
    // page.
    if (e.code.empty()) return std::to_string(status) + " " + std::string(body.substr(0, 512));
    return std::to_string(status) + " " + e.code + ": " + e.message;
}

}  // namespace objstore
