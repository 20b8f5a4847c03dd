#pragma once
// Duplicate suppression: concurrent callers of one key share one run of the work and all receive its outcome (its
// value, or the exception it threw, rethrown in every caller). A call made after the run has finished starts a new
// run; nothing is cached.
//
//   concurrency::SingleFlight<std::string> group;
//   std::string token = group.Do("JWT:" + old, [&] { return Sign(claims); });
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

// The namespace is not `sync`: that name is taken by the POSIX function of <unistd.h>.
namespace concurrency {

template <class T>
class SingleFlight {
public:
    struct Outcome {
        T value;
        bool shared = false;  // another caller ran the work
    };

    SingleFlight() = default;
    SingleFlight(const SingleFlight&) = delete;
    SingleFlight& operator=(const SingleFlight&) = delete;

    // Runs `work` unless a run for `key` is in flight, in which case it waits for that run and returns its outcome.
    template <class F>
    T Do(const std::string& key, F&& work) {
        return DoShared(key, std::forward<F>(work)).value;
    }

    template <class F>
    Outcome DoShared(const std::string& key, F&& work) {
        std::unique_lock lock(mu_);
        if (auto it = calls_.find(key); it != calls_.end()) {
            std::shared_ptr<Call> call = it->second;
            ++call->callers;
            call->done_cv.wait(lock, [&] { return call->done; });
            if (call->error) std::rethrow_exception(call->error);
            return Outcome{*call->value, true};
        }
        auto call = std::make_shared<Call>();
        calls_.emplace(key, call);
        lock.unlock();

        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(std::forward<F>(work)());
        } catch (...) {
            error = std::current_exception();
        }

        lock.lock();
        call->value = std::move(value);
        call->error = error;
        call->done = true;
        calls_.erase(key);
        lock.unlock();
        call->done_cv.notify_all();
        if (error) std::rethrow_exception(error);
        return Outcome{*call->value, false};
    }

    // Callers attached to the run in flight for `key` (the one running it included); 0 when none is in flight.
    std::size_t Callers(const std::string& key) const {
        std::lock_guard lock(mu_);
        auto it = calls_.find(key);
        return it == calls_.end() ? 0 : it->second->callers;
    }

private:
    struct Call {
        std::condition_variable done_cv;
        bool done = false;
        std::size_t callers = 1;
        std::optional<T> value;
        std::exception_ptr error;
    };

    mutable std::mutex mu_;
    std::unordered_map<std::string, std::shared_ptr<Call>> calls_;
};

}  // namespace concurrency
