/*
 * Runs the Redis client against the live server named by REDIS_ADDR. Values must come back byte
 * for byte, lapse when their time is up, and stay reachable after the server has cut the
 * connection. Each test builds its own client, and those that store something use random keys, so
 * runs sharing a server do not meet. A server that cannot be reached must give a redis::Error with
 * the address in its text.
 */
#include "platform/redis/client.h"

#include <gtest/gtest.h>
#include <hiredis/hiredis.h>

#include <chrono>
#include <random>
#include <thread>

#include "support/process.h"

namespace {

using namespace std::chrono_literals;

redis::Options Local() {
    redis::Options o;
    o.addr = testsupport::RequireEnv("REDIS_ADDR");
    return o;
}

std::string UniqueKey(const std::string& stem) {
    static std::mt19937_64 rng{std::random_device{}()};
    return "test:" + stem + ":" + std::to_string(rng());
}

TEST(RedisClient, PingGetSet) {
    redis::Client client(Local());
    EXPECT_EQ(client.Ping(), "PONG");

    const std::string key = UniqueKey("value");
    EXPECT_EQ(client.Get(key), std::nullopt) << "an absent key is not an empty value";

    // An expiry of 0ms does not drop the value at once; it is read back below.
    client.Set(key, "", 0ms);
    ASSERT_TRUE(client.Get(key).has_value()) << "an empty value is present";
    EXPECT_EQ(*client.Get(key), "");

    // The length is given because the text contains a NUL, where a plain conversion would stop.
    // The 16 bytes are the 15 written characters and the closing NUL of the literal.
    const std::string binary("a\0b \"quoted\" \r\n", 16);
    client.Set(key, binary, 0ms);
    EXPECT_EQ(client.Get(key), binary);

    client.Del(key);
    EXPECT_EQ(client.Get(key), std::nullopt);
}

TEST(RedisClient, SetWithExpiryLapses) {
    redis::Client client(Local());
    const std::string key = UniqueKey("ttl");
    client.Set(key, "v", 100ms);
    EXPECT_EQ(client.Get(key), "v");
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(client.Get(key), std::nullopt);
}

// Closes every other client connection of the server, as a restart or an idle time-out would.
void KillOtherClients() {
    const std::string addr = testsupport::RequireEnv("REDIS_ADDR");
    const auto colon = addr.rfind(':');
    redisContext* c = redisConnect(addr.substr(0, colon).c_str(), std::stoi(addr.substr(colon + 1)));
    ASSERT_TRUE(c && !c->err);
    // SKIPME spares this connection so that it can read the reply, which is the number of clients
    // closed. Other programs using the same server lose their connections too.
    auto* r = static_cast<redisReply*>(redisCommand(c, "CLIENT KILL TYPE normal SKIPME yes"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->type, REDIS_REPLY_INTEGER);
    EXPECT_GE(r->integer, 1);
    freeReplyObject(r);
    redisFree(c);
}

TEST(RedisClient, ReconnectsAfterTheServerDropsTheConnection) {
    redis::Client client(Local());
    const std::string key = UniqueKey("survivor");
    // The expiry outlasts the test and then removes the key, which the test itself does not
    // delete.
    client.Set(key, "x", 10s);
    KillOtherClients();
    EXPECT_EQ(client.Get(key), "x");
    EXPECT_EQ(client.Ping(), "PONG");
}

TEST(RedisClient, UnreachableServerFailsWithTheAddress) {
    redis::Options o;
    o.addr = "127.0.0.1:" + std::to_string(testsupport::FreePort());
    o.connect_timeout = 500ms;
    redis::Client client(o);
    try {
        client.Ping();
        FAIL() << "ping to a closed port succeeded";
    } catch (const redis::Error& e) {
        EXPECT_NE(std::string(e.what()).find(o.addr), std::string::npos) << e.what();
    }
    redis::Options bad;
    bad.addr = "no-port";
    EXPECT_THROW(redis::Client(bad).Ping(), redis::Error);
}

}  // namespace
