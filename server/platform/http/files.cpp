/*
 * Turns file metadata into HTTP header values and reads such values back: content types, dates,
 * byte ranges and download names. The functions do not depend on one another and share no changing
 * state. Input they cannot use is reported through the result, as a generic type, an empty
 * optional or a default ByteRange, not by an exception.
 */
#include "platform/http/files.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/http/context.h"

namespace http {

std::string_view ContentTypeForPath(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"txt", "text/plain; charset=utf-8"},
        {"csv", "text/csv; charset=utf-8"},
        {"md", "text/markdown; charset=utf-8"},
        {"xml", "text/xml; charset=utf-8"},
        {"tmpl", "text/plain; charset=utf-8"},
        {"yaml", "text/yaml; charset=utf-8"},
        {"yml", "text/yaml; charset=utf-8"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},
        {"bmp", "image/bmp"},
        {"avif", "image/avif"},
        {"pdf", "application/pdf"},
        {"zip", "application/zip"},
        {"gz", "application/gzip"},
        {"tar", "application/x-tar"},
        {"wasm", "application/wasm"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},
        {"mp4", "video/mp4"},
        {"webm", "video/webm"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"xls", "application/vnd.ms-excel"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    };
    // Only the last path component counts, so the dot in "/v1.2/readme" is not taken for an
    // extension. Of several dots the last one decides: "a.tar.gz" is looked up as "gz". The
    // comparison ignores case.
    std::size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string_view ext = name.substr(dot + 1);
    for (const auto& [e, type] : kTypes) {
        if (EqualsIgnoreCase(e, ext)) return type;
    }
    return "application/octet-stream";
}

// Uses its own English names instead of strftime, whose day and month names follow the locale.
// Time 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
std::string FormatHttpDate(std::time_t t) {
    std::tm tm{};
    // gmtime_r fails if the year does not fit; the epoch then stands in, so the name tables are
    // still indexed with valid values.
    if (!gmtime_r(&t, &tm)) {
        std::time_t zero = 0;
        gmtime_r(&zero, &tm);
    }
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
    // strptime needs a terminated string, which a view does not promise.
    std::string s(text);
    static constexpr const char* kFormats[] = {
        "%a, %d %b %Y %H:%M:%S GMT",  // IMF-fixdate
        "%A, %d-%b-%y %H:%M:%S GMT",  // RFC 850
        "%a %b %e %H:%M:%S %Y",       // asctime
    };
    for (const char* format : kFormats) {
        // Started afresh for each format, so fields filled by a failed attempt do not leak into
        // the next.
        std::tm tm{};
        const char* end = strptime(s.c_str(), format, &tm);
        // The format must use up the whole text; trailing characters make it fail. timegm reads
        // the fields as UTC, where mktime would apply the local zone.
        if (end && *end == '\0') return timegm(&tm);
    }
    return std::nullopt;
}

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<std::uint64_t> Digits(std::string_view s) {
    // 19 digits always fit: the largest such number, 9999999999999999999, is below 2^64, while 20
    // digits could overflow. Signs and inner spaces are refused by the loop.
    if (s.empty() || s.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v;
}

}  // namespace

// Malformed or unsupported headers return `none`, which is distinct from kUnsatisfiable, a
// well-formed range that has no byte in the file. For a size of 1000, "bytes=0-499" gives start 0
// and length 500, and "bytes=900-" gives start 900 and length 100.
ByteRange ParseRange(std::string_view header, std::uint64_t size) {
    ByteRange none;
    header = Trim(header);
    if (header.size() < 6 || !EqualsIgnoreCase(header.substr(0, 6), "bytes=")) return none;
    std::string_view spec = Trim(header.substr(6));
    // Lists of ranges are not supported and are treated like no usable range.
    if (spec.find(',') != std::string_view::npos) return none;
    std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return none;
    std::string_view first = Trim(spec.substr(0, dash));
    std::string_view last = Trim(spec.substr(dash + 1));
    ByteRange r;
    if (first.empty()) {
        // suffix range: the last N bytes
        auto n = Digits(last);
        if (!n) return none;
        if (*n == 0 || size == 0) {
            r.kind = ByteRange::kUnsatisfiable;
            return r;
        }
        // For 1000 bytes "-200" gives start 800 and length 200. A suffix longer than the file is
        // cut to the whole file, which also keeps `size - len` from wrapping.
        std::uint64_t len = *n > size ? size : *n;
        r.kind = ByteRange::kSatisfiable;
        r.start = size - len;
        r.length = len;
        return r;
    }
    auto start = Digits(first);
    if (!start) return none;
    std::uint64_t end;
    if (last.empty()) {
        end = size == 0 ? 0 : size - 1;
    } else {
        auto e = Digits(last);
        // A reversed range such as "5-2" is malformed, not unsatisfiable.
        if (!e || *e < *start) return none;
        // An end past the file is cut to the last byte: "900-5000" of 1000 bytes ends at 999. The
        // test for size 0 avoids computing 0 - 1 in unsigned arithmetic.
        end = *e >= size ? (size == 0 ? 0 : size - 1) : *e;
    }
    // Has to precede the length: for "1000-" of 1000 bytes `end` is 999, and end - start would
    // wrap. An empty file always ends here.
    if (*start >= size) {
        r.kind = ByteRange::kUnsatisfiable;
        return r;
    }
    r.kind = ByteRange::kSatisfiable;
    r.start = *start;
    // Both ends are inclusive, hence the 1: 0 to 499 is 500 bytes.
    r.length = end - *start + 1;
    return r;
}

}  // namespace http

namespace http {

// Chooses the plainest form that can carry the name: a bare token for "report.pdf", a quoted
// string for "my file.txt", and percent-encoded bytes once a control or non-ASCII byte occurs.
// Line breaks therefore never reach the header value unencoded.
std::string AttachmentDisposition(std::string_view filename) {
    auto is_alnum = [](unsigned char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    };
    // RFC 7230 token characters, without "%" (some recipients would percent-decode a plain filename).
    auto is_token = [&](unsigned char ch) { return is_alnum(ch) || std::strchr("!#$&'*+-.^_`|~", ch) != nullptr; };
    // An empty name is not a token, but it counts as printable and gives filename="".
    bool token = !filename.empty(), printable = true;
    for (unsigned char ch : filename) {
        if (ch < 0x20 || ch >= 0x7f) printable = false;
        // Zero is tested separately because strchr also finds the terminating null of its string
        // and would accept it.
        if (ch == 0 || !is_token(ch)) token = false;
    }
    if (token) return "attachment; filename=" + std::string(filename);
    if (printable) {
        std::string value = "attachment; filename=\"";
        for (char ch : filename) {
            // Quote and backslash are the two characters with a meaning inside a quoted string, so
            // each gets a backslash in front.
            if (ch == '"' || ch == '\\') value.push_back('\\');
            value.push_back(ch);
        }
        value.push_back('"');
        return value;
    }
    // RFC 5987 ext-value: every byte but attr-char percent-encoded.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string value = "attachment; filename*=UTF-8''";
    // Iterates as unsigned char so that bytes from 0x80 up give valid indexes into kHex. A UTF-8
    // "é" is the bytes C3 A9 and becomes "%C3%A9".
    for (unsigned char ch : filename) {
        if (ch != 0 && (is_alnum(ch) || std::strchr("!#$&+-.^_`|~", ch) != nullptr)) {
            value.push_back(static_cast<char>(ch));
        } else {
            value.push_back('%');
            value.push_back(kHex[ch >> 4]);
            value.push_back(kHex[ch & 15]);
        }
    }
    return value;
}

}  // namespace http
