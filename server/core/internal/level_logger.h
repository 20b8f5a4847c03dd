#pragma once
// The process logger: one output per level, each accepting exactly its own level, each an optional mirror on
// standard output followed by a daily file.
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "core/internal/daily_file_writer.h"
#include "core/internal/log_layout.h"
#include "platform/log/logger.h"

namespace core::internal {

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct LevelOutput {
    logging::Level level = logging::Level::Debug;
    bool console = false;  // write to standard output before the file
    std::unique_ptr<DailyFileWriter> file;
};

class LevelLogger final : public logging::Logger {
public:
    LevelLogger(LogLayout layout, std::vector<LevelOutput> outputs, Clock clock);

    bool Enabled(logging::Level level) const override;
    void Write(logging::Level level, std::string_view message, std::span<const logging::Field> fields,
               const std::source_location& caller) override;

private:
    LogLayout layout_;
    std::vector<LevelOutput> outputs_;
    std::array<LevelOutput*, 7> by_level_{};  // null: entries of that level are dropped
    Clock clock_;
};

}  // namespace core::internal
