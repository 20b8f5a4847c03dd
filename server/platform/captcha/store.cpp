#include "platform/captcha/store.h"

#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace captcha {

namespace {

// Hashing of std::string keys looked up by std::string_view without building a string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

}  // namespace

// Answers sit in a hash map for lookups and in a list in the order they were set, oldest first: the sweep and the
// cap drop from the front, so each dropped answer costs O(1) and a sweep stops at the first answer still young.
struct Store::Impl {
    using Clock = std::chrono::steady_clock;

    struct Entry {
        std::string id;
        std::string answer;
        Clock::time_point set_at;
    };
    using Order = std::list<Entry>;

    StoreOptions options;
    mutable std::mutex mu;
    Order order;
    std::unordered_map<std::string, Order::iterator, TextHash, std::equal_to<>> index;

    Clock::time_point Now() const { return options.clock ? options.clock() : Clock::now(); }

    void DropOldest() {
        index.erase(order.front().id);
        order.pop_front();
    }

    void Erase(std::unordered_map<std::string, Order::iterator, TextHash, std::equal_to<>>::iterator it) {
        order.erase(it->second);
        index.erase(it);
    }
};

Store::Store(StoreOptions options) : impl_(new Impl{std::move(options), {}, {}, {}}) {}

Store::~Store() { delete impl_; }

void Store::Set(std::string id, std::string answer) {
    Impl& s = *impl_;
    const auto now = s.Now();
    std::lock_guard lock(s.mu);
    if (auto it = s.index.find(id); it != s.index.end()) s.Erase(it);
    s.order.push_back(Impl::Entry{id, std::move(answer), now});
    s.index.emplace(std::move(id), std::prev(s.order.end()));

    if (s.order.size() > s.options.sweep_threshold) {
        // Entries are in the order they were set, so the old ones are all at the front.
        const auto oldest_kept = now - s.options.lifetime;
        while (!s.order.empty() && s.order.front().set_at < oldest_kept) s.DropOldest();
    }
    while (s.order.size() > s.options.capacity) s.DropOldest();
}

bool Store::Verify(std::string_view id, std::string_view answer, bool clear) {
    Impl& s = *impl_;
    std::lock_guard lock(s.mu);
    auto it = s.index.find(id);
    if (it == s.index.end()) return false;
    const bool match = it->second->answer == answer;
    if (clear) s.Erase(it);
    return match;
}

std::size_t Store::Size() const {
    std::lock_guard lock(impl_->mu);
    return impl_->order.size();
}

}  // namespace captcha
