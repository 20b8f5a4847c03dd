#pragma once
// Small text helpers shared by every layer: ASCII case folding, percent encoding and decoding, "k=v&k=v" splitting.
// Byte-oriented and locale-free on purpose: protocol names, header names and SQL keywords are ASCII, and the
// result must not depend on the process locale.
#include <optional>
#include <string>
#include <string_view>

namespace text {

// 'A'-'Z' become 'a'-'z'; every other byte is kept.
std::string AsciiLower(std::string_view s);
// True when both texts are equal ignoring ASCII letter case.
bool EqualFold(std::string_view a, std::string_view b);

// The value of a hexadecimal digit, or -1.
int HexValue(char c);

// Decodes %XX escapes; "+" becomes a space when `plus_as_space`. nullopt when an escape is malformed.
std::optional<std::string> PercentDecodeStrict(std::string_view s, bool plus_as_space);
// Decodes %XX escapes and keeps a '%' that is not followed by two hex digits as it is; '+' stays '+'.
std::string PercentDecodeLenient(std::string_view s);

// Every byte outside the unreserved set of RFC 3986 (A-Z a-z 0-9 - . _ ~) as %XX with upper-case hex; '/' is kept
// when `keep_slash`. The form URL paths, AWS signatures and Aliyun signatures all expect.
std::string PercentEncode(std::string_view s, bool keep_slash = false);

// Calls `piece(key, value)` for each non-empty "key=value" piece of "a=1&b=2" in order, undecoded; `has_eq` tells
// whether the piece held a '='. Stops early when `piece` returns false.
template <class F>
void ForEachQueryPiece(std::string_view query, F&& piece) {
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view kv = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (kv.empty()) continue;
        const std::size_t eq = kv.find('=');
        const bool has_eq = eq != std::string_view::npos;
        if (!piece(kv.substr(0, eq), has_eq ? kv.substr(eq + 1) : std::string_view{}, has_eq)) return;
    }
}

// `s` with &, <, >, " and ' written as HTML character references.
std::string HtmlEscape(std::string_view s);

}  // namespace text
