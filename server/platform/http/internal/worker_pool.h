#pragma once
// The threads that run the part of a handler chain that may block on databases and remote calls, which never runs
// on the server's I/O threads: a connection posts the rest of its chain here and is called back when the answer is
// built.
//
// The hand-off is made cheap where it can be: a task goes straight to the worker that became idle last (its
// caches are warm, and the same few threads serve a light load), and a worker that runs out of work looks for the
// next task for a few microseconds before it sleeps. While one looks, posting wakes nobody: under load most tasks
// are taken without a wake-up or a switch.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace http {

class WorkerPool {
public:
    // `max_queue` bounds the tasks waiting for a thread (0: unbounded).
    void Start(int n, std::size_t max_queue = 0);
    // Hands `fn` to an idle thread, or queues it. False (and `fn` dropped) when every thread is busy and the queue is
    // full.
    [[nodiscard]] bool Post(std::function<void()> fn);
    // Runs what is queued, then joins.
    void Stop();

private:
    struct Worker {
        std::condition_variable wake;
        std::function<void()> task;  // handed over by Post while the worker sleeps
        std::thread thread;
    };
    void Run(Worker& w);
    // Looks for a queued task for a moment; true when one came.
    bool Spin();

    std::mutex mu_;
    std::deque<std::function<void()>> queue_;
    std::atomic<std::size_t> queued_{0};  // queue_.size(), readable without the lock
    std::vector<Worker*> idle_;           // asleep, the last to fall asleep at the back
    std::size_t spinning_ = 0;            // threads looking for work (at most one)
    std::vector<std::unique_ptr<Worker>> workers_;
    std::size_t max_queue_ = 0;
    bool stop_ = false;
};

}  // namespace http
