/*
 * Turns a bucket, key and endpoint into the URL, Host header and path of an S3 request, signs it,
 * and writes or reads the XML bodies around it. S3TargetFor parses the endpoint, picks the
 * addressing style and encodes the key. SignS3 must then get that same target unchanged, because
 * the signature covers host, path and query as sent. No state is kept between calls.
 */
#include "platform/objstore/s3.h"

#include <algorithm>
#include <pugixml.hpp>

#include "platform/aws/endpoint.h"
#include "platform/aws/error.h"
#include "platform/aws/sigv4.h"
#include "platform/text/text.h"

namespace objstore {
namespace {

bool IsLowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// A bucket name usable as the first label(s) of a host name.
bool HostCompatibleBucket(std::string_view bucket, bool https) {
    if (bucket.size() < 3 || bucket.size() > 63) return false;
    if (!IsLowerOrDigit(bucket.front()) || !IsLowerOrDigit(bucket.back())) return false;
    if (bucket.find("..") != std::string_view::npos || bucket.find(".-") != std::string_view::npos ||
        bucket.find("-.") != std::string_view::npos) {
        return false;
    }
    // Over https a dotted name would not match the wildcard certificate.
    if (https && bucket.find('.') != std::string_view::npos) return false;
    // Stays true for digits without dots too, so the name 12345 is addressed path style just like
    // a dotted IP address.
    bool all_digits_and_dots = true;
    for (char c : bucket) {
        if (!IsLowerOrDigit(c) && c != '-' && c != '.') return false;
        if (c != '.' && !(c >= '0' && c <= '9')) all_digits_and_dots = false;
    }
    return !all_digits_and_dots;  // an IP address is no bucket host
}

// Leaves out '/', '@', '?' and '#', so an endpoint with a path, user info or a query is refused
// rather than becoming part of the host.
bool AuthorityChar(char c) {
    return IsLowerOrDigit(c) || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
}

struct Endpoint {
    std::string scheme;
    std::string host;  // name or address, brackets kept for IPv6
    std::string port;  // empty: the scheme's default
};

Endpoint ParseEndpoint(const S3Place& place) {
    Endpoint ep;
    std::string_view rest = place.endpoint;
    if (rest.empty()) {
        try {
            // The region is about to become part of the host name, so it is checked first; a bad
            // one surfaces as S3AddressError.
            aws::ValidateRegion(place.region);
        } catch (const aws::Error& e) {
            throw S3AddressError(e.what());
        }
        ep.scheme = place.disable_ssl ? "http" : "https";
        ep.host = "s3." + place.region + "." + aws::DnsSuffix(place.region);
        return ep;
    }
    const std::size_t sep = rest.find("://");
    if (sep != std::string_view::npos) {
        ep.scheme = text::AsciiLower(rest.substr(0, sep));
        if (ep.scheme != "http" && ep.scheme != "https") {
            throw S3AddressError("the S3 endpoint \"" + place.endpoint + "\" is not an http or https address");
        }
        rest.remove_prefix(sep + 3);
    } else {
        ep.scheme = place.disable_ssl ? "http" : "https";
    }
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.empty() || !std::all_of(rest.begin(), rest.end(), AuthorityChar)) {
        throw S3AddressError("the S3 endpoint \"" + place.endpoint + "\" is not a host with an optional port");
    }
    // A colon separates the port only after the closing bracket: [::1]:9000 splits into [::1] and
    // 9000, while the last colon of a bare [::1] lies inside the brackets, so all of it is the
    // host.
    const std::size_t bracket = rest.rfind(']');
    const std::size_t colon = rest.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        ep.host = std::string(rest.substr(0, colon));
        ep.port = std::string(rest.substr(colon + 1));
        // The length and digit tests run first, so std::stoi sees one to five digits and can
        // neither throw nor overflow.
        if (ep.port.empty() || ep.port.size() > 5 ||
            !std::all_of(ep.port.begin(), ep.port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(ep.port) < 1 || std::stoi(ep.port) > 65535) {
            throw S3AddressError("the S3 endpoint \"" + place.endpoint + "\" has a malformed port");
        }
        // HTTP clients leave a default port out of Host, and the signed Host has to equal the one
        // sent.
        if ((ep.scheme == "http" && ep.port == "80") || (ep.scheme == "https" && ep.port == "443")) ep.port.clear();
    } else {
        ep.host = std::string(rest);
    }
    if (ep.host.empty()) throw S3AddressError("the S3 endpoint \"" + place.endpoint + "\" names no host");
    return ep;
}

// Writes to a new string in one pass, so the '&' of an inserted entity is not escaped again. ETags
// often carry double quotes, which become &quot; here.
std::string EscapeXml(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// load_buffer takes a length and parses its own copy, so the view needs no terminating null. An
// empty or malformed body gives false.
bool Load(pugi::xml_document* doc, std::string_view xml) {
    return static_cast<bool>(doc->load_buffer(xml.data(), xml.size()));
}

// "a/../b" or "./a": a segment that a URL path resolves away.
bool HasDotSegment(std::string_view key) {
    // Compares whole segments, so "a..b" passes while "a/../b" is caught at its second segment. An
    // empty key is one empty segment and passes.
    while (true) {
        const std::size_t slash = key.find('/');
        const std::string_view segment = key.substr(0, slash);
        if (segment == "." || segment == "..") return true;
        if (slash == std::string_view::npos) return false;
        key.remove_prefix(slash + 1);
    }
}

}  // namespace

std::string S3KeyPath(std::string_view key) { return aws::UriEncode(key, true); }

S3Target S3TargetFor(const S3Place& place, std::string_view key, std::string_view query) {
    if (HasDotSegment(key)) {
        throw S3AddressError("the object key \"" + std::string(key) +
                             "\" holds a \".\" or \"..\" segment, which the path would resolve to another object");
    }
    const Endpoint ep = ParseEndpoint(place);
    if (place.bucket.empty()) throw S3AddressError("no S3 bucket is set");
    const bool virtual_host = !place.force_path_style && HostCompatibleBucket(place.bucket, ep.scheme == "https");

    S3Target t;
    // For bucket photos, key "a b.txt" and endpoint store:9000, virtual hosting gives host
    // photos.store:9000 and path /a%20b.txt; path style gives store:9000 and /photos/a%20b.txt.
    t.host = (virtual_host ? place.bucket + "." : "") + ep.host + (ep.port.empty() ? "" : ":" + ep.port);
    t.path = virtual_host ? "/" : "/" + S3KeyPath(place.bucket) + (key.empty() ? "" : "/");
    t.path += S3KeyPath(key);
    t.query = std::string(query);
    t.url = ep.scheme + "://" + t.host + t.path + (t.query.empty() ? "" : "?" + t.query);
    return t;
}

S3Headers SignS3(const S3Target& target, std::string_view method, const S3Headers& headers,
                 std::string_view payload_hash, const S3Keys& keys, std::string_view region,
                 std::chrono::system_clock::time_point time) {
    aws::SigningRequest request;
    request.method = std::string(method);
    request.path = target.path;
    request.query = target.query;
    request.headers.emplace_back("Host", target.host);
    for (const auto& [name, value] : headers) {
        if (!value.empty()) request.headers.emplace_back(name, value);
    }
    aws::SigningParams params;
    params.region = std::string(region);
    params.service = "s3";
    params.time = time;
    // S3 checks the signature against the path as sent, and target.path is already encoded.
    // Encoding again would sign %2520 where %20 is sent, and normalizing would turn the key "a//b"
    // into "a/b".
    params.normalize_path = false;
    params.encode_path = false;
    params.add_content_sha256_header = true;
    params.payload_hash = std::string(payload_hash);
    aws::Credentials credentials;
    credentials.access_key_id = keys.access_key_id;
    credentials.secret_access_key = keys.secret_access_key;
    aws::SignedRequest signed_request = aws::SignRequest(request, credentials, params);

    // Starts from request.headers, not the caller's list, so Host is included and the headers
    // skipped as empty stay out.
    S3Headers out(request.headers.begin(), request.headers.end());
    out.insert(out.end(), signed_request.added_headers.begin(), signed_request.added_headers.end());
    return out;
}

std::string PayloadHash(std::string_view body) { return aws::Sha256Hex(body); }

std::string CompleteMultipartXml(const std::vector<std::string>& etags) {
    std::string xml = "<CompleteMultipartUpload xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">";
    for (std::size_t i = 0; i < etags.size(); ++i) {
        // Part numbers start at 1 and come from the position alone, so the caller must pass the
        // ETags in part order.
        xml += "<Part><ETag>" + EscapeXml(etags[i]) + "</ETag><PartNumber>" + std::to_string(i + 1) +
               "</PartNumber></Part>";
    }
    return xml + "</CompleteMultipartUpload>";
}

std::optional<std::string> UploadIdOf(std::string_view xml) {
    pugi::xml_document doc;
    if (!Load(&doc, xml)) return std::nullopt;
    pugi::xml_node id = doc.child("InitiateMultipartUploadResult").child("UploadId");
    // pugixml returns a null node for a missing child, even when asked of a null node, so one test
    // covers both levels.
    if (!id || std::string_view(id.child_value()).empty()) return std::nullopt;
    return std::string(id.child_value());
}

std::optional<S3ErrorAnswer> ErrorAnswerOf(std::string_view xml) {
    pugi::xml_document doc;
    if (!Load(&doc, xml)) return std::nullopt;
    pugi::xml_node error = doc.child("Error");
    if (!error) return std::nullopt;
    // A missing Code or Message becomes an empty string here, not a failure; ErrorText tests for
    // the empty code.
    return S3ErrorAnswer{error.child("Code").child_value(), error.child("Message").child_value()};
}

std::string ErrorText(long status, std::string_view body) {
    const std::string tail = "status code: " + std::to_string(status);
    std::optional<S3ErrorAnswer> e = ErrorAnswerOf(body);
    // A body that is not an error document, such as a proxy's HTML page, leaves just the status.
    if (!e || e->code.empty()) return tail;
    return e->code + ": " + e->message + ", " + tail;
}

}  // namespace objstore
