#include "platform/http/url.h"

#include <vector>

namespace http {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

std::optional<std::string> PercentDecode(std::string_view text, bool plus_as_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (c == '+' && plus_as_space) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string PercentEncode(std::string_view text, bool keep_slash) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (Unreserved(c) || (keep_slash && c == '/')) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string PathEscape(std::string_view path) { return PercentEncode(path, true); }

std::string QueryEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (Unreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string ParseQuery(std::string_view query, Values& out) {
    std::string error;
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (piece.empty()) continue;
        std::size_t eq = piece.find('=');
        std::string_view key = piece.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
        auto k = PercentDecode(key, true);
        auto v = PercentDecode(value, true);
        if (!k || !v) {
            if (error.empty()) error = "invalid escape in query piece \"" + std::string(piece) + "\"";
            continue;
        }
        out.Add(std::move(*k), std::move(*v));
    }
    return error;
}

std::string CleanPath(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t slash = path.find('/', i);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view seg = path.substr(i, slash - i);
        if (seg.empty() || seg == ".") {
            // nothing
        } else if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(seg);
        }
        i = slash + 1;
    }
    std::string out;
    out.reserve(path.size() + 1);
    for (auto seg : parts) {
        out.push_back('/');
        out.append(seg);
    }
    if (out.empty()) out = "/";
    return out;
}

std::string JoinPaths(std::string_view absolute, std::string_view relative) {
    if (relative.empty()) return std::string(absolute);
    std::string joined(absolute);
    joined.push_back('/');
    joined.append(relative);
    std::string out = CleanPath(joined);
    if (relative.back() == '/' && out.back() != '/') out.push_back('/');
    return out;
}

}  // namespace http
