#pragma once
// The peers whose forwarding headers (X-Forwarded-For, X-Real-IP) are believed: addresses and CIDR blocks, IPv4
// and IPv6. Internal to the HTTP layer; the engine holds one set.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace http {

// An address block: the first `bits` bits of `addr` (4 bytes used for IPv4).
struct Cidr {
    int family = 0;  // AF_INET or AF_INET6
    std::array<unsigned char, 16> addr{};
    int bits = 0;
};

class TrustedProxies {
public:
    // Replaces the set. Returns "" or the first entry that is not an address or block (the set is then unchanged).
    std::string Set(const std::vector<std::string>& cidrs);
    // Whether `ip` lies in one of the blocks; an IPv4-mapped IPv6 address counts as its IPv4 address.
    bool Contains(std::string_view ip) const;

private:
    std::vector<Cidr> blocks_;
};

}  // namespace http
