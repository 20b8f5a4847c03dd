/*
 * Computes AWS Signature Version 4, either as headers (SignRequest) or as query parameters
 * (PresignRequest). Both bring headers and query into canonical form and hand them to Sign, which
 * builds the canonical request, hashes it into the string to sign, and computes an HMAC over that
 * with the key from DeriveSigningKey. The service repeats this from the request it receives, so
 * one differing byte breaks the signature. One timestamp, taken from the params, must serve the
 * date field, the scope and the key.
 */
#include "platform/aws/sigv4.h"

#include <algorithm>
#include <ctime>
#include <map>

#include "platform/aws/error.h"
#include "platform/crypto/digest.h"
#include "platform/http/url.h"
#include "platform/text/text.h"

namespace aws {
namespace {

constexpr std::string_view kAlgorithm = "AWS4-HMAC-SHA256";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Trims and turns every run of white space (folded lines included) into one space.
std::string CanonicalHeaderValue(std::string_view value) {
    std::string out;
    bool pending_space = false;
    for (char c : value) {
        if (IsSpace(c)) {
            // Stays false before the first visible character, which drops leading space; a
            // trailing run has no character after it and so is not written. "  a   b " becomes "a
            // b".
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out.push_back(' ');
        pending_space = false;
        out.push_back(c);
    }
    return out;
}

std::string CanonicalPath(const std::string& path, const SigningParams& params) {
    // Without encoding, the path is signed as given and normalize_path has no effect.
    if (!params.encode_path) return path.empty() ? "/" : path;
    std::string normalized = path;
    if (params.normalize_path) {
        // "/a/./b//../c/" leaves the segments a and c: empty and "." segments are skipped and ".."
        // removes b. The result is "/a/c/". A ".." at the root has nothing to remove and is
        // ignored.
        std::vector<std::string_view> segments;
        std::string_view rest = path;
        while (!rest.empty()) {
            size_t slash = rest.find('/');
            std::string_view segment = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
            if (segment.empty() || segment == ".") continue;
            if (segment == "..") {
                if (!segments.empty()) segments.pop_back();
                continue;
            }
            segments.push_back(segment);
        }
        normalized = "/";
        for (size_t i = 0; i < segments.size(); ++i) {
            if (i) normalized += '/';
            normalized += segments[i];
        }
        // The split loses a final slash, so it is put back, but not for the bare root, which would
        // become "//".
        if (!segments.empty() && !path.empty() && path.back() == '/') normalized += '/';
    }
    if (normalized.empty()) normalized = "/";
    return UriEncode(normalized, true);
}

using QueryParams = std::vector<std::pair<std::string, std::string>>;  // encoded name, encoded value

// Decodes and encodes again, so that differently escaped spellings of one value sign alike.
// "a=b=c" splits at the first '=' into a and "b=c"; "flag" gets an empty value and later appears
// as "flag=".
void AddQueryParams(std::string_view query, QueryParams* out) {
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (part.empty()) continue;
        size_t eq = part.find('=');
        std::string_view name = part.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1);
        out->emplace_back(UriEncode(text::PercentDecodeLenient(name), false), UriEncode(text::PercentDecodeLenient(value), false));
    }
}

std::string CanonicalQuery(QueryParams params) {
    // The order must follow the encoded text, so sorting comes after encoding; equal names are
    // ordered by value, and duplicates stay.
    std::sort(params.begin(), params.end());
    std::string out;
    for (const auto& [name, value] : params) {
        if (!out.empty()) out += '&';
        out += name;
        out += '=';
        out += value;
    }
    return out;
}

// Authorization carries the signature itself, and proxies may alter the other two on the way.
// Expects a lower-case name.
bool Unsignable(const std::string& lower_name) {
    return lower_name == "authorization" || lower_name == "user-agent" || lower_name == "x-amzn-trace-id";
}

struct CanonicalHeaders {
    std::string block;         // "name:value\n" lines
    std::string signed_names;  // "a;b;c"
};

CanonicalHeaders BuildCanonicalHeaders(const std::vector<Header>& headers) {
    std::map<std::string, std::string> merged;  // sorted by lower-case name
    for (const auto& [name, value] : headers) {
        std::string key = text::AsciiLower(name);
        if (Unsignable(key)) continue;
        std::string canonical = CanonicalHeaderValue(value);
        // Repeated headers join in the order given: "X-A: 1" and "x-a: 2" become "x-a:1,2".
        auto [it, inserted] = merged.emplace(key, canonical);
        if (!inserted) it->second += "," + canonical;
    }
    CanonicalHeaders out;
    // Block and name list come from the same sorted walk, so they cannot disagree.
    for (const auto& [name, value] : merged) {
        out.block += name + ":" + value + "\n";
        if (!out.signed_names.empty()) out.signed_names += ';';
        out.signed_names += name;
    }
    return out;
}

bool HasHeader(const std::vector<Header>& headers, std::string_view lower_name) {
    return std::any_of(headers.begin(), headers.end(), [&](const Header& h) { return text::AsciiLower(h.first) == lower_name; });
}

std::string Scope(const std::string& date, const SigningParams& params) {
    return date + "/" + params.region + "/" + params.service + "/aws4_request";
}

struct Signed {
    std::string canonical_request, string_to_sign, signature;
};

Signed Sign(const SigningRequest& request, const std::string& canonical_query, const CanonicalHeaders& headers,
            const std::string& payload_hash, const Credentials& credentials, const SigningParams& params,
            const std::string& amz_date) {
    Signed out;
    // The block already ends in a newline, so the one after it leaves the blank line the format
    // asks for.
    out.canonical_request = request.method + "\n" + CanonicalPath(request.path, params) + "\n" + canonical_query +
                            "\n" + headers.block + "\n" + headers.signed_names + "\n" + payload_hash;
    std::string date = amz_date.substr(0, 8);
    out.string_to_sign = std::string(kAlgorithm) + "\n" + amz_date + "\n" + Scope(date, params) + "\n" +
                         Sha256Hex(out.canonical_request);
    std::string key = DeriveSigningKey(credentials.secret_access_key, date, params.region, params.service);
    out.signature = HexEncode(HmacSha256(key, out.string_to_sign));
    return out;
}

// The protocol requires the host to be signed, so its absence stops the work before anything is
// computed.
void RequireHost(const SigningRequest& request) {
    if (!HasHeader(request.headers, "host")) throw Error("cannot sign a request without a Host header");
}

}  // namespace

std::string HexEncode(std::string_view bytes) { return crypto::Hex(bytes); }

std::string Sha256Hex(std::string_view data) { return crypto::Hex(crypto::Sha256(data)); }

std::string HmacSha256(std::string_view key, std::string_view data) { return crypto::HmacSha256(key, data); }

std::string UriEncode(std::string_view text, bool keep_slash) { return text::PercentEncode(text, keep_slash); }

// The raw bytes of each HMAC, not their hex form, key the next one. The resulting key holds for
// one day, region and service, which must be those named in the scope.
std::string DeriveSigningKey(std::string_view secret_access_key, std::string_view date, std::string_view region,
                             std::string_view service) {
    std::string key = HmacSha256("AWS4" + std::string(secret_access_key), date);
    key = HmacSha256(key, region);
    key = HmacSha256(key, service);
    return HmacSha256(key, "aws4_request");
}

// Formats in UTC whatever the local time zone, using gmtime_r because gmtime may share a static
// buffer between threads. The first eight characters are the day, which Sign and the scope cut out
// by position.
std::string AmzDate(std::chrono::system_clock::time_point time) {
    std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

SignedRequest SignRequest(const SigningRequest& request, const Credentials& credentials, const SigningParams& params) {
    RequireHost(request);
    const std::string amz_date = AmzDate(params.time);
    // A hash set in the params wins, and the body is then not hashed.
    const std::string payload_hash = params.payload_hash.empty() ? Sha256Hex(request.body) : params.payload_hash;

    SignedRequest out;
    std::vector<Header> headers;
    for (const auto& h : request.headers) {
        // The date below replaces any the caller set, so the signed and the sent value agree.
        if (text::AsciiLower(h.first) != "x-amz-date") headers.push_back(h);
    }
    out.added_headers.emplace_back("X-Amz-Date", amz_date);
    if (!credentials.session_token.empty() && !params.omit_session_token) {
        out.added_headers.emplace_back("X-Amz-Security-Token", credentials.session_token);
    }
    if (params.add_content_sha256_header && !HasHeader(headers, "x-amz-content-sha256")) {
        out.added_headers.emplace_back("x-amz-content-sha256", payload_hash);
    }
    // From here the added headers count as the request's own and are signed with it.
    headers.insert(headers.end(), out.added_headers.begin(), out.added_headers.end());

    QueryParams query;
    AddQueryParams(request.query, &query);
    CanonicalHeaders canonical_headers = BuildCanonicalHeaders(headers);
    Signed s = Sign(request, CanonicalQuery(query), canonical_headers, payload_hash, credentials, params, amz_date);

    // With omit_session_token the token is still sent, but it joins after signing and so stays
    // outside SignedHeaders.
    if (!credentials.session_token.empty() && params.omit_session_token) {
        out.added_headers.emplace_back("X-Amz-Security-Token", credentials.session_token);
    }
    // Comes last because it needs the signature. Its scope and header names must match those that
    // were signed.
    out.added_headers.emplace_back(
        "Authorization", std::string(kAlgorithm) + " Credential=" + credentials.access_key_id + "/" +
                             Scope(amz_date.substr(0, 8), params) +
                             ", SignedHeaders=" + canonical_headers.signed_names + ", Signature=" + s.signature);
    out.canonical_request = std::move(s.canonical_request);
    out.string_to_sign = std::move(s.string_to_sign);
    out.signature = std::move(s.signature);
    return out;
}

PresignedRequest PresignRequest(const SigningRequest& request, const Credentials& credentials,
                                const SigningParams& params, std::chrono::seconds expires) {
    RequireHost(request);
    const std::string amz_date = AmzDate(params.time);
    const std::string payload_hash = params.payload_hash.empty() ? Sha256Hex(request.body) : params.payload_hash;
    // Whoever uses the result must send these headers with the same values, since they are part of
    // what is signed.
    CanonicalHeaders canonical_headers = BuildCanonicalHeaders(request.headers);

    // Added in this order to the sent query; the canonical query sorts them anyway.
    std::vector<std::pair<std::string, std::string>> added = {
        {"X-Amz-Algorithm", std::string(kAlgorithm)},
        {"X-Amz-Credential", credentials.access_key_id + "/" + Scope(amz_date.substr(0, 8), params)},
        {"X-Amz-Date", amz_date},
        {"X-Amz-SignedHeaders", canonical_headers.signed_names},
        {"X-Amz-Expires", std::to_string(expires.count())},
    };
    const bool sign_token = !credentials.session_token.empty() && !params.omit_session_token;
    if (sign_token) added.emplace_back("X-Amz-Security-Token", credentials.session_token);

    QueryParams query;
    AddQueryParams(request.query, &query);
    // These parameters are signed together with the caller's own, so changing the expiry later
    // breaks the signature.
    for (const auto& [name, value] : added) query.emplace_back(UriEncode(name, false), UriEncode(value, false));
    Signed s = Sign(request, CanonicalQuery(query), canonical_headers, payload_hash, credentials, params, amz_date);

    if (!credentials.session_token.empty() && !sign_token) {
        added.emplace_back("X-Amz-Security-Token", credentials.session_token);
    }
    added.emplace_back("X-Amz-Signature", s.signature);
    PresignedRequest out;
    // The caller's query keeps its own spelling and order; only the signed copy was normalised.
    // Values are encoded here, which turns the slashes of the credential scope into %2F, while the
    // fixed names hold only letters and hyphens and need no encoding.
    out.query = request.query;
    for (const auto& [name, value] : added) {
        if (!out.query.empty()) out.query += '&';
        out.query += name + "=" + UriEncode(value, false);
    }
    out.canonical_request = std::move(s.canonical_request);
    out.string_to_sign = std::move(s.string_to_sign);
    out.signature = std::move(s.signature);
    return out;
}

}  // namespace aws
