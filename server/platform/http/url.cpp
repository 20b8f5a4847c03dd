/*
 * Escapes, decodes, cleans and joins the URL text of requests. The percent coding and the
 * splitting of queries come from the text helpers; ParseQuery adds the limit on pieces and the
 * error report. JoinPaths relies on CleanPath, which works on the characters alone and never looks
 * at the file system.
 */
#include "platform/http/url.h"
#include "platform/text/text.h"

#include <vector>

namespace http {
std::string PathEscape(std::string_view path) { return text::PercentEncode(path, true); }

std::string QueryEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ' ')
            out.push_back('+');
        else
            out += text::PercentEncode(std::string_view(&c, 1));
    }
    return out;
}

std::string ParseQuery(std::string_view query, Values& out, std::size_t max_fields) {
    if (max_fields > 0) {
        std::size_t pieces = 0;
        // Counting is a pass of its own so that nothing has been added to `out` when the query is
        // refused. With a limit of 2, "a=1&b=2&c=3" brings the count to 3 and fails.
        text::ForEachQueryPiece(query, [&](std::string_view, std::string_view, bool) { return ++pieces <= max_fields; });
        if (pieces > max_fields) return "too many fields (more than " + std::to_string(max_fields) + ")";
    }
    std::string error;
    text::ForEachQueryPiece(query, [&](std::string_view key, std::string_view value, bool has_eq) {
        auto k = text::PercentDecodeStrict(key, true);
        auto v = text::PercentDecodeStrict(value, true);
        if (!k || !v) {
            if (error.empty()) {
                const std::string piece = std::string(key) + (has_eq ? "=" : "") + std::string(value);
                error = "invalid escape in query piece \"" + piece + "\"";
            }
            return true;
        }
        out.Add(std::move(*k), std::move(*v));
        return true;
    });
    return error;
}

std::string CleanPath(std::string_view path) {
    // Views into `path`, one per kept segment: "/a/./b//../c/" pushes a and b, pops b, pushes c
    // and gives "/a/c".
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t slash = path.find('/', i);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view seg = path.substr(i, slash - i);
        if (seg.empty() || seg == ".") {
            // nothing
        } else if (seg == "..") {
            // At the top there is nothing to pop and the ".." is dropped, so "/../x" becomes "/x".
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
    // The prefix comes back as it is here, neither cleaned nor stripped of a trailing slash.
    if (relative.empty()) return std::string(absolute);
    std::string joined(absolute);
    joined.push_back('/');
    joined.append(relative);
    std::string out = CleanPath(joined);
    // CleanPath removed the trailing slash, so "/api" and "users/" need it put back to give
    // "/api/users/". A result of "/" already ends in one and must not become "//".
    if (relative.back() == '/' && out.back() != '/') out.push_back('/');
    return out;
}

}  // namespace http
