#pragma once
#include <cstdint>
#include <string>

namespace config {

struct Redis {
    std::int64_t db = 0;   // db
    std::string addr;      // addr: host:port
    std::string password;  // password

    bool operator==(const Redis&) const = default;
};

}  // namespace config
