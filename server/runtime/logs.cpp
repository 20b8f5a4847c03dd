/*
 * Starts with a standard-error logger and lets others replace it while threads are logging.
 * Readers get a plain pointer without locking, which works because replaced loggers are kept.
 */
#include "runtime/logs.h"

#include <cstdio>
#include <utility>

#include "platform/log/logger.h"

namespace runtime {

namespace {

// Used until the configured logger exists: JSON lines on standard error, every level.
class StderrLogger final : public logging::Logger {
public:
    bool Enabled(logging::Level) const override { return true; }
    void Write(logging::Level level, std::string_view message, std::span<const logging::Field>,
               const std::source_location&) override {
        std::lock_guard lock(mu_);
        std::fprintf(stderr, "{\"level\":\"%s\",\"message\":\"%.*s\"}\n", logging::LevelName(level),
                     static_cast<int>(message.size()), message.data());
    }

private:
    std::mutex mu_;
};

}  // namespace

// `kept_` is declared before `current_`, so its first element exists when its address is taken
// here.
Logs::Logs() : kept_{std::make_shared<StderrLogger>()}, current_(kept_.front().get()) {}

Logs::~Logs() = default;

void Logs::Install(std::shared_ptr<logging::Logger> logger) {
    std::lock_guard lock(mu_);
    // Stored before it is published; a growing vector moves the shared pointers, not the loggers
    // they own. Null must not be passed, as Current() dereferences the pointer.
    kept_.push_back(std::move(logger));
    current_.store(kept_.back().get(), std::memory_order_release);
}

}  // namespace runtime
