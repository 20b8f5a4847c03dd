#include "platform/http/internal/worker_pool.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <utility>

namespace http {

namespace {

// How long a thread that ran out of work keeps looking before it sleeps: about the time between two requests of a
// busy server, well under a wake-up and a switch.
constexpr auto kSpinFor = std::chrono::microseconds(50);

}  // namespace

void WorkerPool::Start(int n, std::size_t max_queue) {
    max_queue_ = max_queue;
    for (int i = 0; i < n; ++i) workers_.push_back(std::make_unique<Worker>());
    for (auto& w : workers_) w->thread = std::thread([this, &w = *w] { Run(w); });
}

bool WorkerPool::Post(std::function<void()> fn) {
    std::unique_lock lock(mu_);
    // A thread that is looking for work takes the task without a wake-up.
    if (spinning_ <= queue_.size() && !idle_.empty()) {
        Worker* w = idle_.back();
        idle_.pop_back();
        w->task = std::move(fn);
        lock.unlock();
        w->wake.notify_one();
        return true;
    }
    if (max_queue_ > 0 && queue_.size() >= max_queue_) return false;
    queue_.push_back(std::move(fn));
    queued_.store(queue_.size(), std::memory_order_release);
    return true;
}

void WorkerPool::Stop() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
        for (Worker* w : idle_) w->wake.notify_one();
    }
    for (auto& w : workers_)
        if (w->thread.joinable()) w->thread.join();
    workers_.clear();
    idle_.clear();
}

bool WorkerPool::Spin() {
    const auto until = std::chrono::steady_clock::now() + kSpinFor;
    do {
        if (queued_.load(std::memory_order_acquire) > 0) return true;
        // Two cores are often all there is: give them to whoever has work while this thread only looks.
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

void WorkerPool::Run(Worker& w) {
    // A woken worker must not preempt the I/O thread that woke it (the kernel's wake-up preemption): it runs once
    // that thread waits for its sockets again, after it has read and handed over every request that was ready. A
    // batch thread still gets its full share of the processors; only its wake-ups stop cutting in.
    sched_param param{};
    (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
    std::unique_lock lock(mu_);
    std::function<void()> task;
    bool may_spin = true;  // once per spell without work
    while (true) {
        if (!queue_.empty()) {
            task = std::move(queue_.front());
            queue_.pop_front();
            queued_.store(queue_.size(), std::memory_order_release);
        } else if (stop_) {
            return;
        } else if (may_spin && spinning_ == 0) {
            // Look for the next task for a moment before sleeping; Post queues instead of waking meanwhile.
            ++spinning_;
            lock.unlock();
            Spin();
            lock.lock();
            --spinning_;
            may_spin = false;
            continue;  // takes what was queued meanwhile, or sleeps
        } else {
            idle_.push_back(&w);
            w.wake.wait(lock, [&] { return w.task != nullptr || stop_; });
            if (!w.task) {  // stopping: leave the idle list, run what is still queued
                std::erase(idle_, &w);
                continue;
            }
            task = std::move(w.task);
            w.task = nullptr;
        }
        lock.unlock();
        task();
        task = nullptr;
        may_spin = true;
        lock.lock();
    }
}

}  // namespace http
