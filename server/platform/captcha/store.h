#pragma once
// The answers of the captchas handed out, shared by every request. An answer is good for one verification: it is
// removed whether the attempt succeeds or not. The store is bounded (oldest answers dropped first) and swept of
// answers older than its lifetime once it grows past a threshold.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace captcha {

struct StoreOptions {
    std::size_t sweep_threshold = 10240;  // a sweep runs once the store holds more than this
    std::chrono::seconds lifetime{600};   // the sweep drops answers older than this
    std::size_t capacity = 100000;        // beyond this the oldest answers are dropped at once
    // The time source of the ages; empty: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> clock;
};

class Store {
public:
    explicit Store(StoreOptions options = {});
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Remembers `answer` under `id` (a later Set with the same id replaces it).
    void Set(std::string id, std::string answer);
    // True when `id` holds exactly `answer`. With `clear` the entry is removed whatever the outcome, atomically
    // with the check, so one id can pass at most one verification.
    bool Verify(std::string_view id, std::string_view answer, bool clear);

    std::size_t Size() const;

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace captcha
