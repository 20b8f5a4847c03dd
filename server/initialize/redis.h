#pragma once

namespace initialize {

// Connects to Redis from the redis section and pings it; on success the client becomes global::RedisClient(),
// on failure the error is logged and the process goes on without Redis.
void Redis();

}  // namespace initialize
