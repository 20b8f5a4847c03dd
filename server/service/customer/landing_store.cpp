/*
 * Keeps landings in a mutex-guarded map, each with its time of arrival. Expired ones are removed
 * only when another is kept, so lookups test the age themselves.
 */
#include "service/customer/landing_store.h"

#include "utils/random.h"

namespace service::customer {
namespace {

constexpr std::chrono::minutes kKeptFor{30};
// More landings than this within the time they are kept: the oldest go first.
constexpr std::size_t kMaxKept = 10000;

}  // namespace

// The caller must hold `mu_`.
void InProcessLandingStore::DropOld(Clock::time_point now) {
    for (auto it = kept_.begin(); it != kept_.end();) {
        if (now - it->second.at > kKeptFor) {
            it = kept_.erase(it);
        } else {
            ++it;
        }
    }
    // Makes room for the entry about to be added: at 10000 kept, one goes, leaving 9999 before the
    // insert.
    while (kept_.size() >= kMaxKept) {
        auto oldest = kept_.begin();
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (it->second.at < oldest->second.at) oldest = it;
        kept_.erase(oldest);
    }
}

std::string InProcessLandingStore::Keep(const Landing& landing) {
    std::string id = utils::GetRandomNumber(32);
    const auto now = Clock::now();
    const std::lock_guard<std::mutex> hold(mu_);
    DropOld(now);
    kept_[id] = Kept{landing, now};
    return id;
}

std::optional<Landing> InProcessLandingStore::Find(const std::string& id) {
    const std::lock_guard<std::mutex> hold(mu_);
    auto it = kept_.find(id);
    // An expired entry may still be in the map; at exactly 30 minutes it is still returned.
    if (it == kept_.end() || Clock::now() - it->second.at > kKeptFor) return std::nullopt;
    return it->second.landing;
}

}  // namespace service::customer
