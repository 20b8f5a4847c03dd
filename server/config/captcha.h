#pragma once
#include <cstdint>

namespace config {

struct Captcha {
    std::int64_t key_long = 0;    // key-long
    std::int64_t img_width = 0;   // img-width
    std::int64_t img_height = 0;  // img-height

    bool operator==(const Captcha&) const = default;
};

}  // namespace config
