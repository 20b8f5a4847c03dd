#pragma once
// The process's logger. Until the configured one is installed it writes JSON lines to standard error.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace logging {
class Logger;
}

namespace runtime {

class Logs {
public:
    Logs();
    ~Logs();
    Logs(const Logs&) = delete;
    Logs& operator=(const Logs&) = delete;

    // The current logger. Loggers installed earlier stay alive as long as this holder, so a reference taken here
    // never dangles while a request still uses it.
    logging::Logger& Current() const { return *current_.load(std::memory_order_acquire); }
    void Install(std::shared_ptr<logging::Logger> logger);

private:
    std::mutex mu_;
    std::vector<std::shared_ptr<logging::Logger>> kept_;
    std::atomic<logging::Logger*> current_;
};

}  // namespace runtime
