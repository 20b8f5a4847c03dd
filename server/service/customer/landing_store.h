#pragma once
// Landings kept for the page that shows them (POST, redirect, GET): a landing is kept under a random id for
// 30 minutes, so reloading that page shows it again without posting the token again.
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace service::customer {

// What the landing learnt from the marketplace.
struct Landing {
    std::string customer_identifier;
    std::string customer_aws_account_id;
    std::string product_code;
    bool registered = false;  // a tenant already bears this customer identifier
};

class LandingStore {
public:
    virtual ~LandingStore() = default;
    // Keeps `landing` and returns its id: 32 digits from the system's cryptographic generator, so the id cannot be
    // guessed to see another landing. Thread-safe.
    virtual std::string Keep(const Landing& landing) = 0;
    // The landing kept under `id`; nullopt when unknown or older than 30 minutes.
    virtual std::optional<Landing> Find(const std::string& id) = 0;
};

// The landings of one process, at most 10000 at a time (the oldest go first).
class InProcessLandingStore final : public LandingStore {
public:
    std::string Keep(const Landing& landing) override;
    std::optional<Landing> Find(const std::string& id) override;

private:
    using Clock = std::chrono::steady_clock;
    struct Kept {
        Landing landing;
        Clock::time_point at;
    };
    void DropOld(Clock::time_point now);

    std::mutex mu_;
    std::map<std::string, Kept> kept_;
};

}  // namespace service::customer
