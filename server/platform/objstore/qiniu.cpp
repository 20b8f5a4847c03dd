/*
 * Prepares requests to Qiniu Kodo and reads the JSON answers. An upload takes a put policy, signs
 * its Base64 text into a token and places that token in a multipart form around the file, while a
 * management request signs a text made of its method, path, host, headers and body. Upload and
 * resource hosts come either from a fixed zone table or from the region query's answer. Sending is
 * left to the caller, and malformed answers come back as error text instead of exceptions.
 */
#include "platform/objstore/qiniu.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/crypto/digest.h"

namespace objstore {
namespace {

// A JSON string literal, escaped the way JavaScript's JSON.stringify escapes it (the token's policy text is
// signed byte for byte, so both sides must write it alike).
std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        // Taken as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and fall under
        // the control-character test below; they are copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

// Header names as MIME canonical form: "x-qiniu-date" -> "X-Qiniu-Date". A name with a character that is not a
// token character stays as it is.
std::string CanonicalHeaderName(std::string_view name) {
    static constexpr std::string_view kTokenPunct = "!#$%&'*+-.^_`|~";
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up are refused before isalnum is asked, so its locale has no say over
        // them.
        if (c >= 0x80 || !(std::isalnum(c) || kTokenPunct.find(ch) != std::string_view::npos)) {
            return std::string(name);
        }
    }
    std::string out(name);
    bool upper = true;
    for (char& ch : out) {
        ch = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch)))
                   : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // The next character is raised only after a hyphen and all others are lowered, so
        // "CONTENT-md5" becomes "Content-Md5".
        upper = ch == '-';
    }
    return out;
}

// Percent-encodes a query value as URLSearchParams does (space as '+').
std::string FormEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || ch == '*' || ch == '-' || ch == '.' || ch == '_') {
            out += ch;
        } else if (ch == ' ') {
            out += '+';
        } else {
            out += '%';
            // The high four bits come first, then the low four: '/' is 0x2F and becomes "%2F".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

struct ZoneEntry {
    std::string_view name, src_up, cdn_up, rs;
};
constexpr ZoneEntry kZones[] = {
    {"ZoneHuadong", "up.qiniup.com", "upload.qiniup.com", "rs.qbox.me"},
    {"ZoneHuabei", "up-z1.qiniup.com", "upload-z1.qiniup.com", "rs-z1.qbox.me"},
    {"ZoneHuanan", "up-z2.qiniup.com", "upload-z2.qiniup.com", "rs-z2.qbox.me"},
    {"ZoneBeimei", "up-na0.qiniup.com", "upload-na0.qiniup.com", "rs-na0.qbox.me"},
    {"ZoneXinjiapo", "up-as0.qiniup.com", "upload-as0.qiniup.com", "rs-as0.qbox.me"},
};

}  // namespace

std::string QiniuPutPolicy(std::string_view bucket, std::int64_t deadline) {
    // Written by hand to fix the member order and leave out spaces, since these exact bytes end up
    // under the token's signature.
    return "{\"scope\":" + JsonString(bucket) + ",\"deadline\":" + std::to_string(deadline) + "}";
}

std::string QiniuUploadToken(std::string_view access_key, std::string_view secret_key, std::string_view policy_json) {
    // The HMAC covers the encoded text, not the JSON, and the same encoded text is sent as the
    // token's last part.
    const std::string encoded = crypto::Base64UrlSafe(policy_json);
    return std::string(access_key) + ":" + crypto::Base64UrlSafe(crypto::HmacSha1(secret_key, encoded)) + ":" + encoded;
}

std::string QiniuManagementToken(std::string_view access_key, std::string_view secret_key,
                                 const QiniuSignedRequest& request) {
    // The URL splits into scheme "://" authority path-and-query.
    const std::string& url = request.url;
    const std::size_t scheme_end = url.find("://");
    const std::size_t host_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
    // A URL with nothing after its host makes the search return npos; clamping it to the size lets
    // substr return an empty path instead of throwing.
    const std::size_t path_start = std::min(url.find_first_of("/?#", host_start), url.size());
    const std::string host = url.substr(host_start, path_start - host_start);
    std::string path = url.substr(path_start);
    // The fragment goes first so that the later steps see the real end of the path: "/a?#f"
    // becomes "/a?" and then "/a". A missing path becomes "/", and "?a=1" becomes "/?a=1".
    if (const std::size_t hash = path.find('#'); hash != std::string::npos) path.resize(hash);
    if (path.empty() || path[0] == '?') path.insert(path.begin(), '/');
    if (path.size() >= 2 && path.ends_with('?')) path.pop_back();  // an empty query is not signed

    std::string method = request.method;
    std::transform(method.begin(), method.end(), method.begin(), [](unsigned char c) { return std::toupper(c); });
    std::string text = method + " " + path + "\nHost: " + host + "\nContent-Type: " +
                       (request.content_type.empty() ? "application/x-www-form-urlencoded" : request.content_type);

    std::vector<QiniuField> signed_headers;
    for (const auto& [name, value] : request.headers) {
        std::string canonical = CanonicalHeaderName(name);
        // The name is canonicalised before this test, so the prefix matches in whatever case the
        // caller wrote it. The prefix has eight characters; a name of just that length has nothing
        // after it and is skipped.
        if (!canonical.starts_with("X-Qiniu-") || canonical.size() == 8) continue;
        auto same = std::find_if(signed_headers.begin(), signed_headers.end(),
                                 [&](const QiniuField& h) { return h.first == canonical; });
        if (same != signed_headers.end()) {
            same->second = value;  // the last one of a name wins
        } else {
            signed_headers.emplace_back(std::move(canonical), value);
        }
    }
    // Names are unique by now, so the order depends on the names alone and not on the values.
    std::sort(signed_headers.begin(), signed_headers.end());
    for (const auto& [name, value] : signed_headers) text += "\n" + name + ": " + value;
    // The empty line between headers and body is signed even when no body follows.
    text += "\n\n";
    // The caller's own content type is tested here, so with an empty one, signed above as a form,
    // the body is still included.
    if (request.content_type != "application/octet-stream") text += request.body;

    return "Qiniu " + std::string(access_key) + ":" + crypto::Base64UrlSafe(crypto::HmacSha1(secret_key, text));
}

std::string QiniuDate(std::int64_t unix_seconds) {
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    // All conversions are numeric and the T and Z are literals, so the locale has no influence. A
    // four-digit year gives 16 characters, well within the buffer.
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

std::string QiniuEncodedEntry(std::string_view bucket, std::string_view key) {
    return crypto::Base64UrlSafe(std::string(bucket) + ":" + std::string(key));
}

std::optional<QiniuHosts> QiniuZoneHosts(std::string_view zone, bool cdn_first) {
    for (const ZoneEntry& z : kZones) {
        if (z.name != zone) continue;
        QiniuHosts hosts;
        // The order of the list is the order of use, so the flag only swaps which of the zone's
        // two upload hosts comes first.
        hosts.up = cdn_first ? std::vector<std::string>{std::string(z.cdn_up), std::string(z.src_up)}
                             : std::vector<std::string>{std::string(z.src_up), std::string(z.cdn_up)};
        hosts.rs = z.rs;
        return hosts;
    }
    return std::nullopt;
}

std::string QiniuRegionQueryPath(std::string_view access_key, std::string_view bucket) {
    return "/v4/query?ak=" + FormEncode(access_key) + "&bucket=" + FormEncode(bucket);
}

QiniuRegionAnswer ParseQiniuRegionAnswer(std::string_view json) {
    // With exceptions switched off, the parser returns a discarded value for bad JSON, which the
    // next check turns into error text.
    const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return {std::nullopt, "the region answer is not a JSON object"};
    const auto hosts = doc.find("hosts");
    // The emptiness check must come before the first element is looked at. Only that first region
    // is used; later ones are ignored.
    if (hosts == doc.end() || !hosts->is_array() || hosts->empty() || !(*hosts)[0].is_object()) {
        return {std::nullopt, "the region answer names no hosts"};
    }
    const nlohmann::json& region = (*hosts)[0];
    // Returns an empty list when the service or its domains are missing or of another type, and
    // skips entries that are not non-empty strings. The code below decides what empty means: an
    // error for "up", the central host for "rs".
    auto domains = [&](const char* service) {
        std::vector<std::string> out;
        const auto s = region.find(service);
        if (s == region.end() || !s->is_object()) return out;
        const auto d = s->find("domains");
        if (d == s->end() || !d->is_array()) return out;
        for (const auto& v : *d)
            if (v.is_string() && !v.get_ref<const std::string&>().empty()) out.push_back(v.get<std::string>());
        return out;
    };
    QiniuHosts out;
    out.up = domains("up");
    const std::vector<std::string> rs = domains("rs");
    if (out.up.empty()) return {std::nullopt, "the region answer names no upload host"};
    out.rs = rs.empty() ? std::string(kQiniuDefaultRsHost) : rs.front();
    return {std::move(out), {}};
}

QiniuForm QiniuUploadForm(std::string_view boundary, std::string_view token, std::string_view key,
                          const std::vector<QiniuField>& fields) {
    const std::string dash = "--" + std::string(boundary);
    auto field = [&](std::string_view name, std::string_view value) {
        return dash + "\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n\r\n" +
               std::string(value) + "\r\n";
    };
    // The file name goes inside a quoted header parameter: quote and line breaks are percent-encoded.
    std::string filename;
    // A raw quote would end the parameter early and a raw line break would end the header line.
    // The separate "key" field carries the key unchanged.
    for (const char ch : key) {
        if (ch == '"') {
            filename += "%22";
        } else if (ch == '\r') {
            filename += "%0D";
        } else if (ch == '\n') {
            filename += "%0A";
        } else {
            filename += ch;
        }
    }
    QiniuForm form;
    form.content_type = "multipart/form-data; boundary=" + std::string(boundary);
    form.head = field("token", token) + field("key", key);
    for (const auto& [name, value] : fields) form.head += field(name, value);
    // The file part is last, and the head stops right after the blank line that ends its headers,
    // so the file's bytes must follow directly.
    form.head += dash + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename +
                 "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    // The leading line break belongs to the delimiter, not to the file. With the boundary "B" the
    // tail is a line break, "--B--" and another line break.
    form.tail = "\r\n" + dash + "--\r\n";
    return form;
}

std::string QiniuErrorText(long status, std::string_view body) {
    const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
    if (!doc.is_discarded() && doc.is_object()) {
        const auto e = doc.find("error");
        // The service's own text is returned without the status; other bodies get the status and
        // at most 512 bytes.
        if (e != doc.end() && e->is_string()) return e->get<std::string>();
    }
    return std::to_string(status) + " " + std::string(body.substr(0, 512));
}

QiniuUploadAnswer ParseQiniuUploadAnswer(long status, std::string_view body) {
    // Only 200 counts as stored. Even then the answer must hold a string "key", otherwise the
    // result is an error quoting the start of the body.
    if (status != 200) return {std::nullopt, QiniuErrorText(status, body)};
    const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
    if (!doc.is_discarded() && doc.is_object()) {
        const auto k = doc.find("key");
        if (k != doc.end() && k->is_string()) return {k->get<std::string>(), {}};
    }
    return {std::nullopt, "the upload answer names no key: " + std::string(body.substr(0, 512))};
}

}  // namespace objstore
