/*
 * Builds a client from the redis section and lets a single ping decide whether the rest of the
 * process gets to see it.
 */
#include "initialize/redis.h"

#include "global/global.h"
#include "platform/log/logger.h"
#include "platform/redis/client.h"

namespace initialize {

void Redis() {
    auto cfg = global::Config();
    redis::Options options;
    options.addr = cfg->redis.addr;
    options.password = cfg->redis.password;
    options.db = cfg->redis.db;
    auto client = std::make_shared<redis::Client>(options);
    try {
        std::string pong = client->Ping();
        global::Log().Info("redis connect ping response:", {{"pong", pong}});
        // Reached only when Ping did not throw, so a failed ping leaves the global holder as it
        // was.
        global::SetRedisClient(std::move(client));
    } catch (const std::exception& e) {
        global::Log().Error("redis connect ping failed, err:", {{"error", e.what()}});
    }
}

}  // namespace initialize
