/*
 * Computes object addresses and request signatures as plain text work, without touching the
 * network. ParseEndpoint yields the Endpoint from which ObjectUrl builds an address, while
 * Authorization signs the text of StringToSign, which ends with CanonicalResource. The key is
 * percent-encoded in the URL but raw in the signed text, so callers pass the same unencoded key to
 * both.
 */
#include "platform/objstore/aliyun_oss.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/crypto/digest.h"
#include "platform/objstore/common.h"

namespace objstore::aliyun {
namespace {

// Accepts exactly four dot-separated groups of one to three digits, each at most 255. A trailing
// dot leaves an empty last group and fails, and "1.2.3.4.5" fails on the count.
bool IsIpv4(std::string_view host) {
    int parts = 0;
    std::size_t i = 0;
    while (i <= host.size()) {
        std::size_t j = i;
        while (j < host.size() && std::isdigit(static_cast<unsigned char>(host[j]))) ++j;
        // The length tests come first, so stoi sees one to three digits and can neither throw nor
        // overflow.
        if (j == i || j - i > 3 || std::stoi(std::string(host.substr(i, j - i))) > 255) return false;
        ++parts;
        if (j == host.size()) break;
        if (host[j] != '.') return false;
        i = j + 1;
    }
    return parts == 4;
}

}  // namespace

std::optional<Endpoint> ParseEndpoint(std::string_view endpoint, std::string* why) {
    auto fail = [&](std::string reason) -> std::optional<Endpoint> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    std::string split_error;
    const std::optional<EndpointText> split = SplitEndpoint(endpoint, &split_error);
    if (!split) return fail(split_error);
    Endpoint ep;
    ep.https = split->https;
    std::string text = split->authority;
    if (text.empty()) return fail("the endpoint names no host");
    // Refuses blanks, user information before an '@' and backslashes, since the text goes into the
    // URL as it stands.
    if (text.find_first_of(" \t\r\n@\\") != std::string::npos) return fail("the endpoint " + text + " is not a host");
    ep.host = text;
    std::string bare = text;
    // A bracketed IPv6 address contains colons itself, so it is recognised before the port is cut
    // off below. What is inside the brackets is not checked.
    if (!bare.empty() && bare.front() == '[') {
        ep.ip = true;
    } else {
        bare = bare.substr(0, bare.find(':'));
        ep.ip = IsIpv4(bare);
    }
    return ep;
}

bool ValidBucketName(std::string_view bucket) {
    if (bucket.size() < 3 || bucket.size() > 63) return false;
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    };
    if (!std::all_of(bucket.begin(), bucket.end(), allowed)) return false;
    return bucket.front() != '-' && bucket.back() != '-';
}

std::string EncodeObjectName(std::string_view key) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Room for the worst case, in which each byte becomes three characters.
    out.reserve(key.size() * 3);
    for (const char ch : key) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || std::string_view("-_.!~*'()/").find(ch) != std::string_view::npos) {
            out += ch;
        } else {
            // The high half of the byte comes first: 0xE4 becomes "%E4" and a space becomes "%20".
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string ObjectUrl(const Endpoint& endpoint, std::string_view bucket, std::string_view key) {
    std::string url = endpoint.https ? "https://" : "http://";
    if (endpoint.ip) {
        url += endpoint.host + "/" + std::string(bucket) + "/";
    } else {
        url += std::string(bucket) + "." + endpoint.host + "/";
    }
    return url + EncodeObjectName(key);
}

// A bucket without a key gives "/bucket/", and neither gives "/".
std::string CanonicalResource(const Request& request) {
    std::string resource = "/";
    if (!request.bucket.empty()) resource += request.bucket + "/";
    resource += request.key;
    auto sub = request.subresources;
    // Sorts a copy, leaving the request as it was. Subresources uploadId=1 and acl come out as
    // "?acl&uploadId=1"; one without a value is written as its bare name.
    std::stable_sort(sub.begin(), sub.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    char sep = '?';
    for (const auto& [name, value] : sub) {
        resource += sep + name;
        if (!value.empty()) resource += "=" + value;
        sep = '&';
    }
    return resource;
}

// The headers given here must be the ones actually sent, or the service computes a different
// signature.
std::string StringToSign(const Request& request) {
    std::string md5, type, date, oss_date;
    bool has_oss_date = false;
    std::map<std::string, std::string> oss;  // lower-case name -> trimmed value, sorted
    for (const auto& [name, value] : request.headers) {
        const std::string lower = AsciiLower(name);
        if (lower == "content-md5") md5 = value;
        if (lower == "content-type") type = value;
        if (lower == "date") date = value;
        if (lower.starts_with("x-oss-")) {
            // If a name occurs twice, in whatever case, the last value wins.
            oss[lower] = TrimSpace(value);
            if (lower == "x-oss-date") {
                has_oss_date = true;
                oss_date = value;
            }
        }
    }
    // Absent headers still take up their line: a PUT with nothing but a Date starts with "PUT",
    // two empty lines and then the date. An x-oss-date fills the date line and also appears among
    // the x-oss- lines that follow.
    std::string out = request.method + "\n" + md5 + "\n" + type + "\n" + (has_oss_date ? oss_date : date) + "\n";
    for (const auto& [name, value] : oss) out += name + ":" + value + "\n";
    return out + CanonicalResource(request);
}

std::string Authorization(std::string_view access_key_id, std::string_view access_key_secret, const Request& request) {
    return "OSS " + std::string(access_key_id) + ":" +
           crypto::Base64(crypto::HmacSha1(access_key_secret, StringToSign(request)));
}

std::string ErrorText(long status, std::string_view body) { return XmlErrorText(status, body); }

}  // namespace objstore::aliyun
