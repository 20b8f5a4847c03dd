#include "platform/http/internal/trusted_proxies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using http::TrustedProxies;

TEST(TrustedProxies, BlocksMatchByPrefixBits) {
    struct Case {
        std::vector<std::string> blocks;
        const char* ip;
        bool trusted;
    } cases[] = {
        // A prefix that ends inside a byte compares only its leading bits of that byte.
        {{"172.16.0.0/12"}, "172.16.0.1", true},
        {{"172.16.0.0/12"}, "172.31.255.255", true},
        {{"172.16.0.0/12"}, "172.32.0.0", false},
        {{"172.16.0.0/12"}, "172.15.255.255", false},
        {{"10.1.2.3/8"}, "10.200.0.1", true},
        {{"192.168.1.7"}, "192.168.1.7", true},  // no prefix: the one address
        {{"192.168.1.7"}, "192.168.1.8", false},
        {{"0.0.0.0/0"}, "203.0.113.9", true},
        {{"0.0.0.0/0"}, "2001:db8::1", false},  // a block holds one family only
        {{"fc00::/7"}, "fd12:3456::1", true},
        {{"fc00::/7"}, "fe80::1", false},
        {{"::1/128"}, "::1", true},
        {{"::1/128"}, "::2", false},
        // An IPv4-mapped IPv6 peer is its IPv4 address, and a mapped block an IPv4 block.
        {{"10.0.0.0/8"}, "::ffff:10.9.8.7", true},
        {{"::ffff:10.0.0.0"}, "10.0.0.0", true},
        {{"198.51.100.0/24", "10.0.0.0/8"}, "10.0.0.1", true},
        {{}, "127.0.0.1", false},
        {{"127.0.0.0/8"}, "not-an-address", false},
        {{"127.0.0.0/8"}, "", false},
    };
    for (const auto& c : cases) {
        TrustedProxies p;
        ASSERT_EQ(p.Set(c.blocks), "") << c.ip;
        EXPECT_EQ(p.Contains(c.ip), c.trusted) << c.ip << " in " << (c.blocks.empty() ? "" : c.blocks[0]);
    }
}

TEST(TrustedProxies, AnUnreadableEntryIsNamedAndLeavesTheSetAsItWas) {
    for (const char* bad : {"10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/x", "10.0.0.0/0008", "proxy.local",
                            "10.0.0.0/-1", "10.0.0/8"}) {
        TrustedProxies p;
        ASSERT_EQ(p.Set({"127.0.0.0/8"}), "");
        EXPECT_EQ(p.Set({"192.168.0.0/16", bad}), bad);
        EXPECT_TRUE(p.Contains("127.0.0.1")) << bad;
        EXPECT_FALSE(p.Contains("192.168.0.1")) << bad;
    }
}

}  // namespace
