#pragma once
// A process logger for tests that keeps the error-level entries as "message key=value ..." lines (text fields
// only), so a test can assert what a failure logged.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log/logger.h"

namespace testsupport {

class ErrorLog final : public logging::Logger {
public:
    bool Enabled(logging::Level) const override { return true; }
    void Write(logging::Level level, std::string_view message, std::span<const logging::Field> fields,
               const std::source_location&) override {
        if (level != logging::Level::Error) return;
        std::string line(message);
        for (const auto& f : fields)
            if (auto s = std::get_if<std::string>(&f.value)) line += " " + f.key + "=" + *s;
        std::lock_guard lock(mu_);
        lines_.push_back(std::move(line));
        cv_.notify_all();
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mu_);
        return lines_;
    }
    // Entries whose message is exactly `message`.
    int Count(std::string_view message) {
        std::lock_guard lock(mu_);
        return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) {
            return l.starts_with(message) && (l.size() == message.size() || l[message.size()] == ' ');
        }));
    }
    // Waits until a line contains `needle`.
    bool WaitFor(const std::string& needle, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, limit, [&] {
            return std::any_of(lines_.begin(), lines_.end(),
                               [&](const std::string& l) { return l.find(needle) != std::string::npos; });
        });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
};

}  // namespace testsupport
