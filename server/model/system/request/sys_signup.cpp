/*
 * Two decimal parsers: a lenient one that falls back to 0 and a strict one that reports nullopt.
 */
#include "model/system/request/sys_signup.h"

#include <charconv>

namespace model::system::request {

std::int64_t DecimalOrZero(std::string_view text) {
    std::int64_t v = 0;
    // from_chars accepts no plus sign, so it is dropped first; "+-5" must not then pass as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return 0;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return v;
}

std::optional<std::int64_t> CanonicalDecimal(std::string_view text) {
    // Eighteen digits stay below 2^63, so the loop cannot overflow.
    if (text.empty() || text.size() > 18) return std::nullopt;
    if (text.size() > 1 && text.front() == '0') return std::nullopt;
    std::int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace model::system::request
