#include "utils/random.h"

#include <openssl/rand.h>
#include <uuid/uuid.h>

#include <stdexcept>

namespace utils {

std::string GetRandomNumber(int length) {
    static constexpr char kDigits[] = "1234567890";
    std::string out;
    if (length <= 0) return out;
    out.reserve(static_cast<std::size_t>(length));
    unsigned char buf[64];
    while (out.size() < static_cast<std::size_t>(length)) {
        if (RAND_bytes(buf, sizeof buf) != 1) throw std::runtime_error("random generator failed");
        for (unsigned char b : buf) {
            // 250 is the largest multiple of 10 below 256: higher bytes are dropped so every digit is equally likely.
            if (b >= 250) continue;
            out.push_back(kDigits[b % 10]);
            if (out.size() == static_cast<std::size_t>(length)) break;
        }
    }
    return out;
}

std::string NewUuid() {
    uuid_t id;
    uuid_generate_random(id);
    char text[37];
    uuid_unparse_lower(id, text);
    return text;
}

}  // namespace utils
