/*
 * Turns a configured endpoint into the address of a Huawei OBS object and signs requests to it.
 * Parsing decides once whether the endpoint is path-style; that flag then selects both where the
 * bucket goes in the URL and, through the endpoint's style, which header prefix and scheme word
 * the signature uses. A signature is made by collecting the signed headers, appending the
 * canonical resource and running HMAC-SHA1 over the whole. Host, URL and signature must therefore
 * come from the same endpoint, or they will not describe the same request.
 */
#include "platform/objstore/obs.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/crypto/digest.h"
#include "platform/objstore/common.h"
#include "platform/text/text.h"

namespace objstore::obs {
namespace {

// Four dot-separated groups of digits: the service is then reached path-style.
bool LooksLikeIpv4(std::string_view host) {
    int groups = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t j = i;
        while (j < host.size() && std::isdigit(static_cast<unsigned char>(host[j]))) ++j;
        if (j == i) return false;
        ++groups;
        if (j == host.size()) return groups == 4;
        if (host[j] != '.') return false;
        i = j + 1;
    }
}

// Query parameters that name a sub-resource; only these are part of the signed resource.
bool IsSubresource(std::string_view name) {
    // The list is searched as one string, so each name needs a space on both sides, including the
    // first, the last and those at the seams between literals. New names must be in lower case,
    // since the lookup lower-cases its argument.
    static constexpr std::string_view kNames =
        " acl backtosource policy torrent logging location storageinfo quota storageclass storagepolicy "
        "requestpayment versions versioning versionid uploads uploadid partnumber website notification "
        "replication lifecycle deletebucket delete cors restore tagging append position "
        "response-content-type response-content-language response-expires response-cache-control "
        "response-content-disposition response-content-encoding x-image-process x-oss-process "
        "x-image-save-object x-image-save-bucket encryption directcoldaccess rename name metadata modify "
        "attname truncate x-obs-security-token x-workflow-prefix x-workflow-start x-workflow-limit "
        "x-workflow-template-name x-workflow-graph-name x-workflow-execution-state x-workflow-execution-type "
        "x-workflow-next-marker obsworkflowtriggerpolicy obsbucketalias obsalias publicaccessblock "
        "bucketstatus policystatus customdomain inventory object-lock retention mirrorbacktosource "
        "obscompresspolicy length ";
    // A name holding a space could otherwise match across two neighbouring entries, such as "acl
    // backtosource".
    if (name.empty() || name.find(' ') != std::string_view::npos) return false;
    return kNames.find(" " + AsciiLower(name) + " ") != std::string_view::npos;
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
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos) {
        const std::string_view port = std::string_view(text).substr(colon + 1);
        int value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // from_chars stops at the first character that is no digit without reporting an error, so
        // "90a" yields 90; comparing `end` with the end of the text rejects it. Zero is refused
        // because Endpoint uses port 0 for "none given".
        if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value <= 0 || value > 65535) {
            return fail("the endpoint's port " + std::string(port) + " is not a port number");
        }
        ep.port = value;
        // `port` is a view into `text`, so it must not be read after this assignment.
        text = text.substr(0, colon);
    }
    if (text.empty()) return fail("the endpoint names no host");
    if (text.find_first_of(" \t\r\n@\\[]") != std::string::npos) return fail("the endpoint " + text + " is not a host");
    ep.host = text;
    ep.path_style = LooksLikeIpv4(text);
    return ep;
}

std::string EncodePath(std::string_view text) { return text::PercentEncode(text, true); }

std::string HostFor(const Endpoint& endpoint, std::string_view bucket) {
    return endpoint.path_style ? endpoint.Authority() : std::string(bucket) + "." + endpoint.Authority();
}

std::string ObjectUrl(const Endpoint& endpoint, std::string_view bucket, std::string_view key) {
    std::string url = std::string(endpoint.https ? "https://" : "http://") + HostFor(endpoint, bucket) + "/";
    if (endpoint.path_style) url += EncodePath(bucket) + "/";
    return url + EncodePath(key);
}

std::string CanonicalResource(const Request& request) {
    // The bucket is part of the signed resource in both styles, even when the URL carries it in
    // the host name.
    std::string resource = text::PercentEncode("/" + request.bucket + "/" + request.key, true);
    // Parameters are ordered by their encoded "name=value" text, as they appear on the wire.
    struct Param {
        std::string wire, name, value;
    };
    std::vector<Param> params;
    for (const auto& [name, value] : request.query) {
        params.push_back({value.empty() ? text::PercentEncode(name, true)
                                        : text::PercentEncode(name, true) + "=" + text::PercentEncode(value, true),
                          name, value});
    }
    std::sort(params.begin(), params.end(), [](const Param& a, const Param& b) { return a.wire < b.wire; });
    char sep = '?';
    for (const Param& p : params) {
        // The separator changes only once a parameter has been appended, so skipped ones never use
        // up the '?'. Names and values go in unencoded, although their encoded form set the order:
        // versionId=1, foo=x and an empty acl give "?acl&versionId=1".
        if (!IsSubresource(p.name)) continue;
        resource += sep + p.name;
        if (!p.value.empty()) resource += "=" + p.value;
        sep = '&';
    }
    return resource;
}

std::string StringToSign(const Style& style, const Request& request) {
    std::string md5, type, date;
    std::vector<std::pair<std::string, std::string>> own;  // lower-case name, value
    for (const auto& [name, value] : request.headers) {
        const std::string lower = AsciiLower(name);
        // When one of these three headers is repeated, the last value is signed. A missing one
        // leaves its line empty, but the line itself stays in the text.
        if (lower == "content-md5") md5 = value;
        if (lower == "content-type") type = value;
        if (lower == "date") date = value;
        // Only the prefix of the chosen style counts, so an x-obs- header is left out of an "AWS"
        // signature. Surrounding space is trimmed from metadata values alone.
        if (lower.starts_with(style.header_prefix)) {
            own.emplace_back(lower, lower.starts_with(style.meta_prefix) ? TrimSpace(value) : value);
        }
    }
    // Repeated names are not merged: each keeps its own line, in the order the caller gave.
    std::stable_sort(own.begin(), own.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out = request.method + "\n" + md5 + "\n" + type + "\n" + date + "\n";
    for (const auto& [name, value] : own) out += name + ":" + value + "\n";
    return out + CanonicalResource(request);
}

std::string Authorization(std::string_view access_key, std::string_view secret_key, const Style& style,
                          const Request& request) {
    return std::string(style.auth_prefix) + " " + std::string(access_key) + ":" +
           crypto::Base64(crypto::HmacSha1(secret_key, StringToSign(style, request)));
}

std::string ErrorText(long status, std::string_view body) { return XmlErrorText(status, body); }

}  // namespace objstore::obs
