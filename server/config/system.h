#pragma once
#include <cstdint>
#include <string>

namespace config {

struct System {
    std::string env;                // env
    std::int64_t addr = 0;          // addr: TCP port
    std::string db_type;            // db-type: "mysql" or "pgsql"
    std::string oss_type;           // oss-type
    bool use_multipoint = false;    // use-multipoint
    bool use_redis = false;         // use-redis
    std::int64_t iplimit_count = 0; // iplimit-count (carried, unused)
    std::int64_t iplimit_time = 0;  // iplimit-time (carried, unused)
    std::string reset_password;     // reset-password: what /user/resetPassword sets; empty refuses the reset
    std::string default_avatar;     // default-avatar: header image URL of a user registered without one

    bool operator==(const System&) const = default;
};

}  // namespace config
