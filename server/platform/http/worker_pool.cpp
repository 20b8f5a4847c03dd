#include "platform/http/internal/worker_pool.h"

#include <utility>

namespace http {

void WorkerPool::Start(int n, std::size_t max_queue) {
    max_queue_ = max_queue;
    for (int i = 0; i < n; ++i) threads_.emplace_back([this] { Run(); });
}

bool WorkerPool::Post(std::function<void()> fn) {
    bool wake;
    {
        std::lock_guard lock(mu_);
        if (max_queue_ > 0 && queue_.size() >= max_queue_) return false;
        queue_.push_back(std::move(fn));
        wake = idle_ > 0;
    }
    if (wake) cv_.notify_one();
    return true;
}

void WorkerPool::Stop() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

void WorkerPool::Run() {
    std::unique_lock lock(mu_);
    while (true) {
        while (queue_.empty() && !stop_) {
            ++idle_;
            cv_.wait(lock);
            --idle_;
        }
        if (queue_.empty()) return;
        auto fn = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        fn();
        fn = nullptr;
        lock.lock();
    }
}

}  // namespace http
