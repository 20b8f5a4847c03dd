#include "model/system/request/sys_signup.h"

#include <charconv>

namespace model::system::request {

std::int64_t DecimalOrZero(std::string_view text) {
    std::int64_t v = 0;
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return 0;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return v;
}

}  // namespace model::system::request
