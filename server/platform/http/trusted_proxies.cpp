#include "platform/http/internal/trusted_proxies.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace http {
namespace {

// Parses an address (v4-mapped IPv6 addresses count as IPv4).
bool ParseIp(std::string_view text, int& family, std::array<unsigned char, 16>& addr) {
    std::string s(text);
    addr.fill(0);
    if (inet_pton(AF_INET, s.c_str(), addr.data()) == 1) {
        family = AF_INET;
        return true;
    }
    if (inet_pton(AF_INET6, s.c_str(), addr.data()) == 1) {
        static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (std::memcmp(addr.data(), kMapped, 12) == 0) {
            // The IPv4 part sits in the last four bytes; it moves to the front because
            // CidrContains compares from byte 0.
            std::memmove(addr.data(), addr.data() + 12, 4);
            std::fill(addr.begin() + 4, addr.end(), 0);
            family = AF_INET;
        } else {
            family = AF_INET6;
        }
        return true;
    }
    return false;
}

// An address without a slash becomes a block of that one address: /32 for IPv4, /128 for IPv6.
std::optional<Cidr> ParseCidr(std::string_view text) {
    Cidr c;
    std::size_t slash = text.find('/');
    if (!ParseIp(text.substr(0, slash), c.family, c.addr)) return std::nullopt;
    int max = c.family == AF_INET ? 32 : 128;
    c.bits = max;
    if (slash != std::string_view::npos) {
        std::string_view b = text.substr(slash + 1);
        // At most three digits keep v at 999 or below, so the sum cannot overflow before the range
        // check.
        if (b.empty() || b.size() > 3) return std::nullopt;
        int v = 0;
        for (char ch : b) {
            if (ch < '0' || ch > '9') return std::nullopt;
            v = v * 10 + (ch - '0');
        }
        if (v > max) return std::nullopt;
        c.bits = v;
    }
    return c;
}

bool CidrContains(const Cidr& c, int family, const std::array<unsigned char, 16>& addr) {
    if (c.family != family) return false;
    int full = c.bits / 8, rest = c.bits % 8;
    if (std::memcmp(c.addr.data(), addr.data(), static_cast<std::size_t>(full)) != 0) return false;
    // Needed for /128 too, where full is 16 and the lookup below would read past the array.
    if (rest == 0) return true;
    unsigned char mask = static_cast<unsigned char>(0xff << (8 - rest));
    return (c.addr[static_cast<std::size_t>(full)] & mask) == (addr[static_cast<std::size_t>(full)] & mask);
}

}  // namespace

std::string TrustedProxies::Set(const std::vector<std::string>& cidrs) {
    std::vector<Cidr> parsed;
    for (const auto& text : cidrs) {
        auto c = ParseCidr(text);
        // The first entry that does not parse ends the call with blocks_ unchanged.
        if (!c) return text;
        parsed.push_back(*c);
    }
    blocks_ = std::move(parsed);
    return {};
}

bool TrustedProxies::Contains(std::string_view ip) const {
    if (blocks_.empty()) return false;
    int family = 0;
    std::array<unsigned char, 16> addr{};
    // Text that is not a bare address, such as one with a port, matches no block.
    if (!ParseIp(ip, family, addr)) return false;
    for (const auto& c : blocks_)
        if (CidrContains(c, family, addr)) return true;
    return false;
}

}  // namespace http
