#pragma once
// The threads that run handler chains. Handlers may block on databases and remote calls, so they never run on the
// server's I/O threads: a connection posts its request here and is called back when the answer is built.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace http {

class WorkerPool {
public:
    // `max_queue` bounds the tasks waiting for a thread (0: unbounded).
    void Start(int n, std::size_t max_queue = 0);
    // Queues `fn`; an idle thread runs it. False (and `fn` dropped) when the queue is full.
    [[nodiscard]] bool Post(std::function<void()> fn);
    // Runs what is queued, then joins.
    void Stop();

private:
    void Run();

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    int idle_ = 0;
    std::size_t max_queue_ = 0;
    bool stop_ = false;
};

}  // namespace http
