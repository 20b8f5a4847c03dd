#pragma once
// Failed console logins hold back further attempts, counted per user name and per client address: once a name or
// an address has `max_failures` failed passwords, each counted while the previous one is less than a window old,
// its logins are refused for `base_delay`, doubled with every further failure up to `max_delay`, even with the
// right password. A success forgets the name's failures (not the address's). The count is forgotten once a whole
// window has passed without a failure or a delay.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace config {
struct LoginThrottle;
}

namespace service::system {

struct ThrottlePolicy {
    std::int64_t max_failures = 5;
    std::chrono::nanoseconds window = std::chrono::minutes(15);
    std::chrono::nanoseconds base_delay = std::chrono::minutes(1);
    std::chrono::nanoseconds max_delay = std::chrono::minutes(15);
    std::size_t max_entries = 100000;

    // From the settings; a duration or number that does not parse or is not positive keeps its default.
    static ThrottlePolicy From(const config::LoginThrottle& settings);
};

// Called concurrently from request threads.
class LoginThrottle {
public:
    virtual ~LoginThrottle() = default;
    // Whether a login of `name` from `address` is held back now (either one is).
    virtual bool HeldBack(std::string_view name, std::string_view address) = 0;
    // A failed password (or an unknown name) for `name` from `address`.
    virtual void Failed(std::string_view name, std::string_view address) = 0;
    // The right password for `name`.
    virtual void Succeeded(std::string_view name) = 0;
};

// The counts of one process, at most max_entries names and addresses: beyond that the forgotten ones are dropped,
// then the stalest.
class LocalLoginThrottle final : public LoginThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // `policy` is asked at each call, so edited settings apply at once.
    explicit LocalLoginThrottle(std::function<ThrottlePolicy()> policy, Clock clock = std::chrono::steady_clock::now);

    bool HeldBack(std::string_view name, std::string_view address) override;
    void Failed(std::string_view name, std::string_view address) override;
    void Succeeded(std::string_view name) override;

    std::size_t Tracked();  // names and addresses held in memory

private:
    using Time = std::chrono::steady_clock::time_point;
    struct Entry {
        std::int64_t failures = 0;
        Time last_failure{};
        Time held_until{};
        Time Quiet(const ThrottlePolicy& p) const;  // from then on the entry is forgotten
    };

    bool Held(const std::string& key, Time now);
    void Fail(const std::string& key, const ThrottlePolicy& p, Time now);
    void MakeRoom(const ThrottlePolicy& p, Time now);

    std::function<ThrottlePolicy()> policy_;
    Clock clock_;
    std::mutex mu_;
    std::unordered_map<std::string, Entry> entries_;
};

// The key of a user name: the database compares names without letter case or trailing blanks, so neither may
// give an attacker a fresh count.
std::string ThrottleNameKey(std::string_view name);

}  // namespace service::system
