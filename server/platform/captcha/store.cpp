#include "platform/captcha/store.h"

#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace captcha {

struct Store::Impl {
    struct Entry {
        std::string answer;
        std::chrono::steady_clock::time_point at;
        std::uint64_t serial;
    };
    StoreOptions options;
    mutable std::mutex mu;
    std::unordered_map<std::string, Entry> entries;
    std::deque<std::pair<std::string, std::uint64_t>> order;  // ids in insertion order with their serial
    std::uint64_t next_serial = 0;

    // Drops the oldest entries while `more` holds; stale order entries (replaced or removed ids) are skipped.
    template <class Pred>
    void DropOldest(Pred more) {
        while (!order.empty()) {
            auto& [id, serial] = order.front();
            auto it = entries.find(id);
            if (it != entries.end() && it->second.serial == serial) {
                if (!more(it->second)) break;
                entries.erase(it);
            }
            order.pop_front();
        }
    }
};

Store::Store(StoreOptions options) : impl_(new Impl) { impl_->options = options; }
Store::~Store() { delete impl_; }

void Store::Set(std::string id, std::string answer) {
    std::lock_guard lock(impl_->mu);
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t serial = impl_->next_serial++;
    impl_->order.emplace_back(id, serial);
    impl_->entries[std::move(id)] = Impl::Entry{std::move(answer), now, serial};
    if (impl_->entries.size() > impl_->options.sweep_threshold) {
        const auto limit = now - impl_->options.lifetime;
        impl_->DropOldest([&](const Impl::Entry& e) { return e.at < limit; });
    }
    if (impl_->entries.size() > impl_->options.capacity)
        impl_->DropOldest([&](const Impl::Entry&) { return impl_->entries.size() > impl_->options.capacity; });
}

bool Store::Verify(std::string_view id, std::string_view answer, bool clear) {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->entries.find(std::string(id));
    if (it == impl_->entries.end()) return false;
    const bool match = it->second.answer == answer;
    if (clear) impl_->entries.erase(it);
    return match;
}

std::size_t Store::Size() const {
    std::lock_guard lock(impl_->mu);
    return impl_->entries.size();
}

}  // namespace captcha
