#include <chrono>
#include <map>
#include <mutex>

#include "service/customer/signup_service.h"
#include "utils/random.h"

namespace service::customer {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::minutes kKeptFor{30};
// More landings than this within the time they are kept: the oldest go first.
constexpr std::size_t kMaxKept = 10000;

struct Kept {
    Landing landing;
    Clock::time_point at;
};

std::mutex mu;
std::map<std::string, Kept> kept;

void DropOld(Clock::time_point now) {
    for (auto it = kept.begin(); it != kept.end();) {
        if (now - it->second.at > kKeptFor) {
            it = kept.erase(it);
        } else {
            ++it;
        }
    }
    while (kept.size() >= kMaxKept) {
        auto oldest = kept.begin();
        for (auto it = kept.begin(); it != kept.end(); ++it)
            if (it->second.at < oldest->second.at) oldest = it;
        kept.erase(oldest);
    }
}

}  // namespace

std::string KeepLanding(const Landing& landing) {
    // 32 digits from the system's cryptographic generator: the id cannot be guessed to see another landing.
    std::string id = utils::GetRandomNumber(32);
    const auto now = Clock::now();
    const std::lock_guard<std::mutex> hold(mu);
    DropOld(now);
    kept[id] = Kept{landing, now};
    return id;
}

std::optional<Landing> FindLanding(const std::string& id) {
    const std::lock_guard<std::mutex> hold(mu);
    auto it = kept.find(id);
    if (it == kept.end() || Clock::now() - it->second.at > kKeptFor) return std::nullopt;
    return it->second.landing;
}

}  // namespace service::customer
